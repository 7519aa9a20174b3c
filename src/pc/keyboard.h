#pragma once
// The BIOS keyboard buffer (int 16h) and the runtime's key functions on top of it.
// A key code is scan code << 8 | ASCII; extended keys (cursor, function keys) have ASCII 0
// and are read as two codes: 0, then the scan code.
#include <array>
#include <cstdint>

namespace pc {

// True when a keystroke is waiting in the BIOS buffer, or the second code of an extended
// key is still pending from an earlier ReadKey. Removes nothing.
bool KeyWaiting();
// Reads one code, waiting for a key when none is there: the ASCII of a plain key, or 0 and
// then (on the next call) the scan code of an extended key.
uint8_t ReadKey();

class Keyboard {
 public:
  static constexpr int kCapacity = 15;  // the BIOS ring holds 16 words, one kept free
  // Puts a key code into the buffer, as the keyboard interrupt does; a full buffer drops it.
  bool Push(uint16_t code);
  // int 16h, AH = 1: is a key waiting (without removing it)?
  bool BiosKeyAvailable() const { return count_ > 0; }
  // int 16h, AH = 0: removes and returns the oldest key; the buffer must not be empty.
  uint16_t BiosTake();
  int Count() const { return count_; }
  // Second code of an extended key, kept by ReadKey until the next call.
  bool pendingScan = false;
  uint8_t pendingCode = 0;

 private:
  std::array<uint16_t, kCapacity> ring_{};
  int head_ = 0, count_ = 0;
};

}  // namespace pc
