#pragma once
// Channel 0 of the 8254 timer (ports 0x40 and 0x43), wired to interrupt line 0, and the
// BIOS's own timer handler, which counts the daily tick and acknowledges the controller.
// A control byte (e.g. 0x36: channel 0, low then high byte, mode 3, binary) stops the
// channel until its count is written; the count is any divisor, 0 meaning 65,536. Modes 2
// and 3 interrupt every divisor / 1,193,182 s; modes 0 and 4 once, at the end of the count.
// A count written while a periodic mode runs takes over at the end of the current period.
#include <cstdint>

#include "pc/device.h"

namespace pc {

inline constexpr int64_t kTimerHz = 1'193'182;
inline constexpr uint16_t kTimerChannel0 = 0x40, kTimerControl = 0x43;
// The control byte for channel 0: low then high byte, mode 3 (square wave), binary.
inline constexpr uint8_t kChannel0SquareWave = 0x36;

class Timer final : public Device {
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
  bool Periodic() const { return mode_ == 2 || mode_ == 3; }
  void Restart(int64_t now);
  // The count as it stands now (1..divisor); 0 while the channel waits for a count.
  uint32_t CountNow() const;
  Machine* machine_ = nullptr;
  uint32_t divisor_ = 65536;
  uint32_t nextDivisor_ = 0;  // written while running: loaded at the end of the period
  uint8_t mode_ = 3;
  uint8_t access_ = 3;         // 1 low byte, 2 high byte, 3 low then high
  bool highNext_ = false;      // write flip-flop
  bool readHighNext_ = false;  // read flip-flop
  uint16_t latchLow_ = 0;
  bool latched_ = false;
  uint16_t latchedCount_ = 0;
  bool counting_ = true;
  int64_t start_ = 0;     // time of the count's start
  uint64_t periods_ = 0;  // periods elapsed since start_
  int64_t next_ = kNever;
  uint64_t ticks_ = 0;
};

// The BIOS's daily tick counter (0040:006C), counted by the default line-0 handler.
uint32_t BiosTickCount();
// The default handler of vector 8.
void BiosTimerHandler();

}  // namespace pc
