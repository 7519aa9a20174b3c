#pragma once
// Channel 0 of the 8254 timer (ports 0x40 and 0x43), wired to interrupt line 0, and the
// BIOS's own timer handler, which counts the daily tick and acknowledges the controller.
#include <cstdint>

#include "pc/device.h"

namespace pc {

inline constexpr int64_t kTimerHz = 1'193'182;

class Timer : public Device {
 public:
  const char* Name() const override { return "8254 timer"; }
  void Attach(Machine& machine) override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  int64_t NextEvent() const override { return next_; }
  void OnEvent(int64_t now) override;

  // The divisor channel 0 counts from (65,536 for a written 0).
  uint32_t Divisor() const { return divisor_; }
  uint8_t Mode() const { return mode_; }
  // Interrupts raised since power-on.
  uint64_t Ticks() const { return ticks_; }

 private:
  void Restart(int64_t now);
  Machine* machine_ = nullptr;
  uint32_t divisor_ = 65536;
  uint8_t mode_ = 3;
  uint8_t access_ = 3;  // 1 low byte, 2 high byte, 3 low then high
  bool highNext_ = false;
  uint16_t latchLow_ = 0;
  int64_t start_ = 0;    // time of the count's start
  uint64_t periods_ = 0; // periods elapsed since start_
  int64_t next_ = kNever;
  uint64_t ticks_ = 0;
};

// The BIOS's daily tick counter (0040:006C), counted by the default line-0 handler.
uint32_t BiosTickCount();
// The default handler of vector 8.
void BiosTimerHandler();

}  // namespace pc
