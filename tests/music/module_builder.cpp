/*
 * Assembles a module as a byte image: the constructor lays out header and empty patterns, the
 * chained calls patch bytes at fixed offsets, and Bytes appends the sample data in slot order.
 * Indexes are not checked, so callers must stay within the size given at construction.
 */
#include "module_builder.h"

#include <cstring>

namespace musictest {

ModuleBuilder::ModuleBuilder(int patterns, int length, uint8_t restart)
    : header_(size_t(1084 + 1024 * patterns)) {
  std::memcpy(header_.data(), "test module", 11);
  for (int s = 0; s < 31; ++s) header_[size_t(20 + 30 * s + 29)] = 1;  // empty: repeat 1 word
  header_[950] = uint8_t(length);
  header_[951] = restart;
  std::memcpy(&header_[1080], "M.K.", 4);
}

ModuleBuilder& ModuleBuilder::Order(int position, int pattern) {
  header_[size_t(952 + position)] = uint8_t(pattern);
  return *this;
}

ModuleBuilder& ModuleBuilder::Put(int pattern, int row, int channel, Cell c) {
  uint8_t* p = &header_[size_t(1084 + 1024 * pattern + 16 * row + 4 * channel)];
  // The sample number is split over two bytes: sample 17 with period 428 (0x1AC) is stored as 11
  // AC 10, before the command.
  p[0] = uint8_t((c.sample & 0xF0) | (c.period >> 8));
  p[1] = uint8_t(c.period & 0xFF);
  p[2] = uint8_t((c.sample & 0x0F) << 4 | (c.command & 0x0F));
  p[3] = uint8_t(c.param);
  return *this;
}

ModuleBuilder& ModuleBuilder::Square(int slot, int words, int volume, bool looped, int amplitude) {
  uint8_t* h = &header_[size_t(20 + 30 * (slot - 1))];
  h[22] = uint8_t(words >> 8);
  h[23] = uint8_t(words);
  h[25] = uint8_t(volume);
  h[26] = h[27] = 0;
  h[28] = uint8_t(looped ? words >> 8 : 0);
  h[29] = uint8_t(looped ? words : 1);
  auto& data = samples_[size_t(slot - 1)];
  data.resize(size_t(2 * words));
  // The sign flips every 8 bytes, so 32 words hold four whole cycles and loop without a jump.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(int8_t((i / 8) % 2 ? amplitude : -amplitude));
  return *this;
}

std::vector<uint8_t> ModuleBuilder::Bytes() const {
  std::vector<uint8_t> out = header_;
  for (const auto& s : samples_) out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::vector<uint8_t> OneNoteModule() {
  return ModuleBuilder(1, 1, 0).Order(0, 0).Square(1, 32, 48, true).Put(0, 0, 0, {1, kC2}).Bytes();
}

}  // namespace musictest
