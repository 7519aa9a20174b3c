#pragma once
// The interrupt vector table, the CPU's interrupt flag and the two 8259 interrupt
// controllers (primary at 0x20/0x21, secondary at 0xA0/0xA1 cascaded on line 2).
#include <array>
#include <cstdint>

#include "pc/device.h"

namespace pc {

// An interrupt handler. It runs with interrupts disabled until it enables them itself;
// a hardware handler acknowledges its controller with an EOI.
using Isr = void (*)();

// DOS get-vector and set-vector services (int 21h, AH = 35h and 25h).
Isr GetVector(uint8_t vector);
void SetVector(uint8_t vector, Isr handler);
// The controllers' ports, and the command that ends the interrupt in service.
inline constexpr uint16_t kPrimaryPic = 0x20, kPrimaryMask = 0x21;
inline constexpr uint16_t kSecondaryPic = 0xA0, kSecondaryMask = 0xA1;
inline constexpr uint8_t kEndOfInterrupt = 0x20;

// The CPU's STI and CLI, and its interrupt flag as PUSHF shows it.
void EnableInterrupts();
void DisableInterrupts();
bool InterruptsEnabled();
// Calls a handler as an interrupt would (flags pushed, interrupts off, far call).
void CallAsInterrupt(Isr handler);
// Vector of hardware line 0..15: 8 + line for 0..7, 0x68 + line for 8..15.
constexpr uint8_t VectorOfLine(uint8_t line) {
  return line < 8 ? uint8_t(8 + line) : uint8_t(0x68 + line);
}
// A device raises (edge) or lowers its interrupt request line 0..15. As on the AT, the
// bus's line 2 is wired to line 9 of the secondary controller (line 2 itself is the
// cascade); the BIOS's line-9 handler passes such an interrupt on to the line-2 vector.
void RaiseIrq(uint8_t line);
void LowerIrq(uint8_t line);
// The BIOS's handler of hardware line 0..15 as the machine powers on: acknowledge and
// return (line 9: acknowledge the secondary and call the line-2 vector). Line 0 is the
// BIOS timer handler of pc/timer.h.
Isr BiosIrqDefault(uint8_t line);

// The 8259 pair as the BIOS leaves it: vectors 8..15 and 0x70..0x77, edge-triggered, fully
// nested (line 0 first, lines 8..15 in the place of line 2), non-specific or specific EOI,
// optional automatic EOI. A request is latched on the rising edge of its line and waits,
// also while masked, until the CPU takes it.
class Pic : public Device {
 public:
  const char* Name() const override { return "8259 pair"; }
  bool HasEvents() const override { return false; }
  void Attach(Machine& machine) override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  void Raise(uint8_t line);
  void Lower(uint8_t line);
  // The vector of the highest-priority request that may interrupt now, acknowledged as the
  // CPU's INTA cycle does (request moved to in-service); -1 when none.
  int Acknowledge();
  bool HasDeliverable() const { return (chips_[0].irr | chips_[1].irr) != 0 && Pending(0) >= 0; }

  struct Chip {
    uint8_t irr = 0, isr = 0, imr = 0xFF, base = 0;
    uint8_t initStep = 0;  // 0: not initialising; 2..4: next ICW expected
    bool icw4 = false;
    bool autoEoi = false;
    bool readIsr = false;
  };
  const Chip& Primary() const { return chips_[0]; }
  const Chip& Secondary() const { return chips_[1]; }

 private:
  // Requests of a chip as its priority logic sees them (the primary's line 2 stands for a
  // deliverable request of the secondary).
  uint8_t Requests(int chip) const;
  // Highest-priority deliverable line of a chip (0..7), or -1.
  int Pending(int chip) const;
  void WriteCommand(int chip, uint8_t value);
  void WriteData(int chip, uint8_t value);
  std::array<Chip, 2> chips_;
  uint16_t raised_ = 0;  // line levels, for edge detection
};

}  // namespace pc
