#pragma once
// A powered-on machine with pages 1 and 2, page 1 active, and small fonts of the tests'
// own in place of the real ones.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "gfx/graphics.h"
#include "testkit/testkit.h"

namespace fx {

using PageBytes = std::vector<uint8_t>;

inline uint8_t* Page(uint16_t page) { return gfx::PagePixels(page); }
inline uint8_t& At(uint16_t page, int x, int y) { return Page(page)[size_t(x + 320 * y)]; }
inline void Fill(uint16_t page, uint8_t colour) {
  std::memset(Page(page), colour, pc::kFrameBytes);
}
inline PageBytes Snapshot(uint16_t page) {
  return PageBytes(Page(page), Page(page) + pc::kFrameBytes);
}

// Sets every element (c, r), both from 1, of a working array to value(c, r).
template <size_t Columns, size_t Rows, class F>
void FillImage(std::array<std::array<uint8_t, Rows>, Columns>& image, F value) {
  for (size_t c = 1; c < Columns; ++c)
    for (size_t r = 1; r < Rows; ++r) image[c][r] = uint8_t(value(int(c), int(r)));
}

class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::InitGraphics(2);
    gfx::SetActivePage(1);
    assets::BigFont = bigFont.data();
    assets::Font8x16 = font.data();
  }
  testkit::TestMachine tm;
  std::array<uint8_t, assets::kBigFontWidth * assets::kBigFontHeight> bigFont{};
  std::array<uint8_t, 4096> font{};
};

}  // namespace fx
