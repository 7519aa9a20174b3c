// The text screen's picture: cells of the 8x16 font in the sixteen text colours, the cursor,
// and its scaling to 4:3.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/picture/picture.h"

namespace {

pc::TextScreen Blank() {
  pc::TextScreen screen{};
  for (size_t i = 0; i < pc::kTextBytes; i += 2) {
    screen.cells[i] = ' ';
    screen.cells[i + 1] = 0x07;
  }
  // The cursor out of the way of the cells looked at.
  screen.cursorRow = 24;
  screen.cursorColumn = 79;
  return screen;
}

void Put(pc::TextScreen& screen, int row, int column, uint8_t c, uint8_t attribute) {
  screen.cells[size_t(2 * (row * 80 + column))] = c;
  screen.cells[size_t(2 * (row * 80 + column) + 1)] = attribute;
}

// The 8x16 block of cell (row, column) as '#' for fore and '.' for back, any other index '?'.
std::vector<std::string> Cell(const std::vector<uint8_t>& pixels, int row, int column, uint8_t fore,
                              uint8_t back) {
  std::vector<std::string> rows;
  for (int y = 0; y < 16; ++y) {
    std::string line;
    for (int x = 0; x < 8; ++x) {
      uint8_t p = pixels[size_t((16 * row + y) * 640 + 8 * column + x)];
      line += p == fore ? '#' : p == back ? '.' : '?';
    }
    rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> Repeat(const std::string& line, int top, const std::string& other) {
  std::vector<std::string> rows;
  for (int y = 0; y < 16; ++y) rows.push_back(y < top ? other : line);
  return rows;
}

}  // namespace

TEST(TextPicture, EachCellIsItsGlyphInItsColoursAndTheCursorUnderlinesItsCell) {
  pc::TextScreen screen = Blank();
  Put(screen, 3, 5, 0xDD, 0x1E);   // left half block, yellow on blue
  Put(screen, 3, 6, 0xDC, 0x9E);   // lower half block, blinking: the background stays 1
  Put(screen, 24, 0, 0xDD, 0x4F);  // the last row: white on red
  Put(screen, 10, 79, ' ', 0x02);  // the cursor's cell, green on black
  screen.cursorRow = 10;
  screen.cursorColumn = 79;
  std::vector<uint8_t> pixels(host::kTextPictureBytes, 0xEE);
  host::DrawTextScreen(screen, pixels.data());
  EXPECT_EQ(Cell(pixels, 3, 5, 14, 1), Repeat("####....", 0, ""));
  EXPECT_EQ(Cell(pixels, 3, 6, 14, 1), Repeat("########", 8, "........"));
  EXPECT_EQ(Cell(pixels, 24, 0, 15, 4), Repeat("####....", 0, ""));
  std::vector<std::string> cursor = Repeat("........", 0, "");
  cursor[13] = cursor[14] = "########";
  EXPECT_EQ(Cell(pixels, 10, 79, 2, 0), cursor);
  // Everything else is blank: grey spaces on black.
  for (size_t i = 0; i < pixels.size(); ++i) {
    const int x = int(i % 640) / 8, y = int(i / 640) / 16;
    const bool marked =
        (y == 3 && (x == 5 || x == 6)) || (y == 24 && x == 0) || (y == 10 && x == 79);
    if (!marked) {
      ASSERT_EQ(pixels[i], 0) << "pixel " << i % 640 << "," << i / 640;
    }
  }
}

TEST(TextPicture, TheColoursAreThePcsTextColours) {
  const auto& palette = host::TextPalette();
  const uint8_t expected[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                   {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                   {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                   {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  for (size_t e = 0; e < 16; ++e) {
    SCOPED_TRACE(e);
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(palette[3 * e + c], expected[e][c]);
    EXPECT_EQ(host::TextColours()[e], 0xFF000000u | uint32_t(expected[e][0]) << 16 |
                                          uint32_t(expected[e][1]) << 8 | expected[e][2]);
  }
}

// The scaling of any size gives the picture the window's own scaler gives a 320x200 one.
TEST(TextPicture, ScalingAnySizeMatchesTheShowsScaler) {
  std::mt19937 random(5);
  std::vector<uint32_t> picture(pc::kFrameBytes);
  for (uint32_t& p : picture) p = 0xFF000000u | (random() & 0xFFFFFF);
  for (host::Rect area :
       {host::Rect{0, 0, 320, 240}, host::Rect{3, 2, 640, 480}, host::Rect{0, 0, 1280, 960},
        host::Rect{5, 0, 853, 640}, host::Rect{0, 7, 400, 300}}) {
    SCOPED_TRACE(area.w);
    const host::Factors factors = host::UpscaleFactors(area, 4096);
    const int pitch = area.x + area.w + 3;
    std::vector<uint32_t> want(size_t(pitch) * size_t(area.y + area.h), 0x12345678), got = want;
    host::SharpScale(picture.data(), area, factors, want.data(), pitch);
    host::SharpScale(picture.data(), 320, 200, area, factors, got.data(), pitch);
    ASSERT_EQ(got, want);
  }
}

TEST(TextPicture, TheScaledScreenFillsItsFourByThreeArea) {
  pc::TextScreen screen = Blank();
  for (int c = 0; c < 80; ++c) Put(screen, 0, c, 0xDB, 0x0F);   // a white top row
  for (int c = 0; c < 80; ++c) Put(screen, 24, c, 0xDB, 0x0F);  // and bottom row
  const host::Rect area{10, 20, 800, 600};
  const int pitch = 820;
  std::vector<uint32_t> out(size_t(pitch) * 640, 0x12345678);
  host::DrawTextScreen(screen, area, out.data(), pitch);
  auto at = [&](int x, int y) { return out[size_t(y * pitch + x)]; };
  // 16 of 400 rows are 24 of 600.
  EXPECT_EQ(at(10, 20), 0xFFFFFFFFu);
  EXPECT_EQ(at(809, 42), 0xFFFFFFFFu);
  EXPECT_EQ(at(400, 300), 0xFF000000u);
  EXPECT_EQ(at(400, 619), 0xFFFFFFFFu);
  EXPECT_EQ(at(400, 596), 0xFFFFFFFFu);
  // Nothing outside the area.
  EXPECT_EQ(at(9, 20), 0x12345678u);
  EXPECT_EQ(at(810, 20), 0x12345678u);
  EXPECT_EQ(at(400, 19), 0x12345678u);
  EXPECT_EQ(at(400, 620), 0x12345678u);
}
