/*
 * Carries interrupt requests from devices to the program's handlers through a model of two
 * cascaded controllers. RaiseIrq latches a request in the Pic and gives the machine an interrupt
 * point; there Acknowledge picks the line and returns its vector, and the machine runs the handler
 * through CallAsInterrupt. Unless automatic EOI is on, the line stays in service, holding back
 * itself and lower priorities, until an EOI reaches WriteCommand. The free functions need a
 * current machine.
 */
#include "pc/interrupts.h"

#include <bit>
#include <utility>

#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/timer.h"

namespace pc {

Isr GetVector(uint8_t vector) { return Machine::Current().vectors[vector]; }
void SetVector(uint8_t vector, Isr handler) { Machine::Current().vectors[vector] = handler; }
void EnableInterrupts() { Machine::Current().SetInterruptsEnabled(true); }
void DisableInterrupts() { Machine::Current().SetInterruptsEnabled(false); }
bool InterruptsEnabled() { return Machine::Current().InterruptsEnabled(); }

// If interrupts were on before, putting the flag back is itself an interrupt point, so requests
// that waited during the handler can be delivered before this returns.
void CallAsInterrupt(Isr handler) {
  Machine& m = Machine::Current();
  bool was = m.InterruptsEnabled();
  m.SetInterruptsEnabled(false);
  if (handler) handler();
  // IRET restores the flags as they were pushed.
  m.SetInterruptsEnabled(was);
}

void RaiseIrq(uint8_t line) {
  Machine& m = Machine::Current();
  m.GetPic().Raise(line);
  m.InterruptPoint();
}
void LowerIrq(uint8_t line) { Machine::Current().GetPic().Lower(line); }

namespace {

template <int Line>
void BiosIrqHandler() {
  if constexpr (Line == 9) {
    Out8(kSecondaryPic, kEndOfInterrupt);
    // The primary gets no EOI here because the line-2 handler sends it; a second non-specific one
    // could end some other line in service.
    CallAsInterrupt(GetVector(VectorOfLine(2)));
  } else {
    if (Line >= 8) Out8(kSecondaryPic, kEndOfInterrupt);
    Out8(kPrimaryPic, kEndOfInterrupt);
  }
}
template <int... L>
constexpr std::array<Isr, 16> MakeBiosHandlers(std::integer_sequence<int, L...>) {
  return {&BiosIrqHandler<L>...};
}
constexpr std::array<Isr, 16> kBiosHandlers =
    MakeBiosHandlers(std::make_integer_sequence<int, 16>{});

}  // namespace

Isr BiosIrqDefault(uint8_t line) {
  if (line == 0) return &BiosTimerHandler;
  return kBiosHandlers[line & 15];
}

void Pic::Attach(Machine& machine) {
  machine.ClaimPorts(kPrimaryPic, 2, this);
  machine.ClaimPorts(kSecondaryPic, 2, this);
  // As the BIOS leaves them: vectors 8 and 0x70, timer, keyboard, cascade and floppy open.
  chips_[0].base = 0x08;
  chips_[1].base = 0x70;
  chips_[0].imr = 0xB8;
  chips_[1].imr = 0x9D;
}

uint8_t Pic::In8(uint16_t port) {
  int chip = port >= kSecondaryPic ? 1 : 0;
  const Chip& c = chips_[size_t(chip)];
  if (port & 1) return c.imr;
  return c.readIsr ? c.isr : Requests(chip);
}

void Pic::Out8(uint16_t port, uint8_t value) {
  int chip = port >= kSecondaryPic ? 1 : 0;
  if (port & 1)
    WriteData(chip, value);
  else
    WriteCommand(chip, value);
}

void Pic::WriteCommand(int chip, uint8_t value) {
  Chip& c = chips_[size_t(chip)];
  if (value & 0x10) {  // ICW1: mask and in-service cleared, IRR to be read
    c.imr = 0;
    c.isr = 0;
    c.readIsr = false;
    c.autoEoi = false;
    c.initStep = 2;
    c.icw4 = value & 1;
    return;
  }
  if (value & 0x08) {  // OCW3
    // Bit 1 makes bit 0 count: 0x0B selects the in-service bits for reads, 0x0A the requests,
    // until changed.
    if ((value & 2) != 0) c.readIsr = value & 1;
    return;
  }
  // OCW2
  uint8_t op = value & 0xE0;
  if (op == kEndOfInterrupt) {  // non-specific EOI: the highest-priority line in service
    for (int b = 0; b < 8; ++b)
      if (c.isr & (1 << b)) {
        c.isr = uint8_t(c.isr & ~(1 << b));
        break;
      }
  } else if (op == 0x60) {  // specific EOI
    c.isr = uint8_t(c.isr & ~(1 << (value & 7)));
  }
}

void Pic::WriteData(int chip, uint8_t value) {
  Chip& c = chips_[size_t(chip)];
  switch (c.initStep) {
    case 2:
      c.base = value & 0xF8;
      c.initStep = 3;
      return;
    case 3: c.initStep = c.icw4 ? 4 : 0; return;
    case 4:
      c.autoEoi = value & 2;
      c.initStep = 0;
      return;
    default: c.imr = value; return;
  }
}

void Pic::Raise(uint8_t line) {
  line &= 15;
  if (line == 2) line = 9;
  uint16_t bit = uint16_t(1u << line);
  if (!(raised_ & bit)) chips_[line >> 3].irr |= uint8_t(1u << (line & 7));
  raised_ |= bit;
}

void Pic::Lower(uint8_t line) {
  line &= 15;
  if (line == 2) line = 9;
  raised_ = uint16_t(raised_ & ~(1u << line));
}

uint8_t Pic::Requests(int chip) const {
  if (chip == 1) return chips_[1].irr;
  uint8_t r = uint8_t(chips_[0].irr & ~0x04);
  if (Pending(1) >= 0) r |= 0x04;
  return r;
}

int Pic::Pending(int chip) const {
  const Chip& c = chips_[size_t(chip)];
  auto requests = unsigned(Requests(chip) & ~c.imr);
  if (requests == 0) return -1;
  int b = std::countr_zero(requests);
  // Fully nested: a line in service blocks itself and the lower ones.
  if (c.isr & ((2u << b) - 1)) return -1;
  return b;
}

// Asked at every interrupt point: nothing requested is the common answer.

int Pic::Acknowledge() {
  int p = Pending(0);
  if (p < 0) return -1;
  Chip& primary = chips_[0];
  if (!primary.autoEoi) primary.isr |= uint8_t(1 << p);
  if (p != 2) {
    primary.irr = uint8_t(primary.irr & ~(1 << p));
    return primary.base + p;
  }
  Chip& secondary = chips_[1];
  int s = Pending(1);
  secondary.irr = uint8_t(secondary.irr & ~(1 << s));
  if (!secondary.autoEoi) secondary.isr |= uint8_t(1 << s);
  return secondary.base + s;
}

}  // namespace pc
