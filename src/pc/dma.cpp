/*
 * Keeps the controller's registers and moves no memory itself. A program sets up a channel through
 * Out8; a device then calls TransferToDevice, which steps the address and count, tells the device
 * where the first byte lies and returns how many it may take. The four channels share one byte
 * flip-flop, and reads flip it as well as writes, so a half-finished 16-bit access shifts the next
 * one until port 0x0C or a master clear resets it.
 */
#include "pc/dma.h"

#include "pc/machine.h"

namespace pc {

namespace {
// Page register port of each channel.
constexpr std::array<uint16_t, 4> kPagePorts{0x87, 0x83, 0x81, 0x82};
}  // namespace

Dma& DmaController() { return *Machine::Current().Find<Dma>(); }

void Dma::Attach(Machine& machine) {
  machine.ClaimPorts(0x00, 16, this);
  for (uint16_t p : kPagePorts) machine.ClaimPorts(p, 1, this);
  MasterClear();
}

// Addresses, counts, pages and mode bytes stay as they were; a cleared modeSet is what keeps an
// old mode byte from being used.
void Dma::MasterClear() {
  command_ = 0;
  status_ = 0;
  request_ = 0;
  highByte_ = false;
  for (Channel& c : channels_) {
    c.masked = true;
    c.modeSet = false;
  }
}

uint8_t Dma::In8(uint16_t port) {
  if (port < 8) {
    // Even ports are addresses and odd ones counts: port 5 is the count of channel 2.
    const Channel& c = channels_[port >> 1];
    uint16_t v = (port & 1) ? c.count : c.address;
    uint8_t b = highByte_ ? uint8_t(v >> 8) : uint8_t(v);
    highByte_ = !highByte_;
    return b;
  }
  if (port == 0x08) {  // status: reading clears the terminal-count bits
    uint8_t s = uint8_t(status_ | (request_ << 4));
    status_ = 0;
    return s;
  }
  if (port == 0x0F) {  // all mask bits (a later controller's readback)
    uint8_t m = 0xF0;
    for (int i = 0; i < 4; ++i)
      if (channels_[size_t(i)].masked) m |= uint8_t(1 << i);
    return m;
  }
  for (size_t i = 0; i < 4; ++i)
    if (port == kPagePorts[i]) return channels_[i].page;
  return 0xFF;
}

void Dma::Out8(uint16_t port, uint8_t value) {
  if (port < 8) {
    Channel& c = channels_[port >> 1];
    uint16_t& base = (port & 1) ? c.baseCount : c.baseAddress;
    // From base 0x1234, writing 0xCD then 0xAB gives 0x12CD, then 0xABCD. Each half reloads the
    // current register at once.
    base = highByte_ ? uint16_t((base & 0x00FF) | (value << 8)) : uint16_t((base & 0xFF00) | value);
    if (port & 1)
      c.count = base;
    else
      c.address = base;
    highByte_ = !highByte_;
    return;
  }
  switch (port) {
    case 0x08: command_ = value; return;
    case 0x09:
      if (value & 4)
        request_ |= uint8_t(1 << (value & 3));
      else
        request_ = uint8_t(request_ & ~(1 << (value & 3)));
      return;
    case 0x0A: channels_[value & 3].masked = (value & 4) != 0; return;
    case 0x0B: {
      Channel& c = channels_[value & 3];
      c.mode = value;
      c.modeSet = true;
      return;
    }
    case 0x0C: highByte_ = false; return;
    case 0x0D: MasterClear(); return;
    case 0x0E:
      for (Channel& c : channels_) c.masked = false;
      return;
    case 0x0F:
      for (int i = 0; i < 4; ++i) channels_[size_t(i)].masked = (value >> i) & 1;
      return;
    default: break;
  }
  for (size_t i = 0; i < 4; ++i)
    if (port == kPagePorts[i]) channels_[i].page = value;
}

uint32_t Dma::TransferToDevice(uint8_t channel, uint32_t bytes, uint32_t* firstAddress) {
  Channel& c = channels_[channel & 3];
  bool disabled = (command_ & 0x04) != 0;
  bool toDevice = ((c.mode >> 2) & 3) == 2;
  if (disabled || c.masked || !c.modeSet || !toDevice) return 0;
  if (firstAddress) *firstAddress = uint32_t(c.page) << 16 | c.address;
  uint32_t moved = 0;
  while (moved < bytes) {
    // The 16-bit address wraps inside its page: 0xFFFF steps up to 0x0000 and the page register is
    // not touched.
    c.address = uint16_t((c.mode & 0x20) ? c.address - 1 : c.address + 1);
    ++moved;
    // The test sees the count before the decrement, so a count of 3 moves four bytes and leaves
    // 0xFFFF.
    if (c.count-- != 0) continue;
    status_ |= uint8_t(1 << (channel & 3));  // terminal count
    request_ = uint8_t(request_ & ~(1 << (channel & 3)));
    // An auto-init channel reloads and carries on, so one request can run through its buffer
    // several times.
    if (c.mode & 0x10) {
      c.address = c.baseAddress;
      c.count = c.baseCount;
    } else {
      c.masked = true;
      break;
    }
  }
  return moved;
}

}  // namespace pc
