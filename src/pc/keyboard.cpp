/*
 * Keeps typed keys in a ring and hands them to the program one code at a time.
 */
#include "pc/keyboard.h"

#include "pc/machine.h"

namespace pc {

bool Keyboard::Push(uint16_t code) {
  if (count_ == kCapacity) return false;
  // The index wraps: with head_ at 13 and 4 keys waiting, the new one goes to 17 % 15 = 2.
  ring_[size_t((head_ + count_) % kCapacity)] = code;
  ++count_;
  return true;
}

uint16_t Keyboard::BiosTake() {
  uint16_t code = ring_[size_t(head_)];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return code;
}

bool KeyWaiting() {
  Keyboard& k = Machine::Current().GetKeyboard();
  return k.pendingScan || k.BiosKeyAvailable();
}

uint8_t ReadKey() {
  Machine& m = Machine::Current();
  Keyboard& k = m.GetKeyboard();
  if (k.pendingScan) {
    k.pendingScan = false;
    return k.pendingCode;
  }
  uint16_t code = k.BiosKeyAvailable() ? k.BiosTake() : m.GetHost().WaitForKey(m);
  // The host may have asked for the end while the program waited.
  m.HaltPoint();
  uint8_t ascii = uint8_t(code);
  // Key code 0x4800 returns 0 now and 0x48 on the next call, ahead of the buffered keys.
  if (ascii == 0) {
    k.pendingScan = true;
    k.pendingCode = uint8_t(code >> 8);
  }
  return ascii;
}

}  // namespace pc
