#pragma once
// Base of every device model on the stand-in PC: the ports it claims and the events it
// schedules on the virtual clock. A new device is one file deriving from this and one
// Machine::AddDevice call.
#include <cstdint>
#include <limits>

namespace pc {

class Machine;

// Wide enough for exact products of times and rates.
__extension__ using Int128 = __int128;

inline constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

class Device {
 public:
  virtual ~Device() = default;
  virtual const char* Name() const = 0;
  // Called once when added: claim ports with machine.ClaimPorts(first, count, this).
  virtual void Attach(Machine& machine) = 0;
  virtual uint8_t In8(uint16_t /*port*/) { return 0xFF; }
  virtual void Out8(uint16_t /*port*/, uint8_t /*value*/) {}
  // 16-bit access; by default the low byte at port, the high byte at port + 1.
  virtual uint16_t In16(uint16_t port);
  virtual void Out16(uint16_t port, uint16_t value);
  // Virtual time (ns) of this device's next event, or kNever.
  virtual int64_t NextEvent() const { return kNever; }
  // False for a device that never has events: the clock leaves it out of its search for
  // the next one, which runs at every port access.
  virtual bool HasEvents() const { return true; }
  // The clock reached NextEvent(); do what happens then and schedule the next one.
  virtual void OnEvent(int64_t /*now*/) {}
};

}  // namespace pc
