#include "effects/blitters.h"

#include <array>

#include "assets/assets.h"
#include "gfx/graphics.h"

namespace effects {

namespace {

// Which pixels a blitter itself skips before handing the rest to its writer.
enum class Clip : uint8_t {
  None,           // the writer decides (PutPixelClipped)
  Rows,           // y outside 0..199
  AboveTop,       // y < 0
  RowsAndColumns  // y outside 0..199 or x outside 0..319
};

struct BlitRule {
  uint8_t key;
  Clip clip;
  void (gfx::PixelWriter::*write)(int16_t, int16_t, uint8_t) const;
};

constexpr BlitRule kBanner{15, Clip::Rows, &gfx::PixelWriter::Put};
constexpr BlitRule kNest{103, Clip::AboveTop, &gfx::PixelWriter::Put};
constexpr BlitRule kNestFront{15, Clip::RowsAndColumns, &gfx::PixelWriter::Put};
constexpr BlitRule kEgg{103, Clip::None, &gfx::PixelWriter::PutClipped};
constexpr BlitRule kHen{15, Clip::Rows, &gfx::PixelWriter::Put};

bool skipped(Clip clip, int16_t px, int16_t py) {
  switch (clip) {
    case Clip::None: return false;
    case Clip::Rows: return py < 0 || py > 199;
    case Clip::AboveTop: return py < 0;
    case Clip::RowsAndColumns: return py < 0 || py > 199 || px < 0 || px > 319;
  }
  return false;
}

// The loop all blitters share: column by column, each column top to bottom. Mirrored
// images put column c at x + width + 5 - c, five pixels right of the plain placement.
// The working arrays are [column][row] from 1, so each has one unused column and row.
// The rule is a template argument so that its writer is inlined into the loop.
template <const BlitRule& rule, size_t Columns, size_t Rows>
void Blit(const std::array<std::array<uint8_t, Rows>, Columns>& image, int16_t x, int16_t y,
          bool mirrored = false) {
  constexpr int W = int(Columns) - 1, H = int(Rows) - 1;
  const gfx::PixelWriter writer = gfx::ActivePageWriter();
  for (int c = 1; c <= W; ++c) {
    const int16_t px = mirrored ? int16_t(x + W + 5 - c) : int16_t(x + c - 1);
    for (int r = 1; r <= H; ++r) {
      const uint8_t p = image[size_t(c)][size_t(r)];
      if (p == rule.key) continue;
      const int16_t py = int16_t(y + r - 1);
      if (skipped(rule.clip, px, py)) continue;
      (writer.*rule.write)(px, py, p);
    }
  }
}

constexpr uint32_t kRowBytes = gfx::kWidth;

// A forward word move of whole rows between two pages; nothing when either is missing.
void MoveRows(uint16_t toPage, uint32_t toRow, uint16_t fromPage, uint32_t fromRow, uint32_t rows) {
  uint8_t* to = gfx::PagePixels(toPage);
  const uint8_t* from = gfx::PagePixels(fromPage);
  if (!to || !from) return;
  gfx::MoveWords(to + toRow * kRowBytes, from + fromRow * kRowBytes, rows * kRowBytes);
}

bool ValidRowCount(int16_t n) { return n >= 0 && n <= gfx::kHeight; }

}  // namespace

void DrawBanner(int16_t x, int16_t y) { Blit<kBanner>(assets::BannerImage, x, y); }
void DrawNest(int16_t x, int16_t y) { Blit<kNest>(assets::NestImage, x, y); }
void DrawNestFront(int16_t x, int16_t y) { Blit<kNestFront>(assets::NestFrontImage, x, y); }
void DrawEgg(int16_t x, int16_t y) { Blit<kEgg>(assets::EggImage, x, y); }
void DrawBrokenEgg(int16_t x, int16_t y) { Blit<kEgg>(assets::BrokenEggImage, x, y); }

void DrawHen(int16_t frame, int16_t x, int16_t y, int16_t facing) {
  if (frame != 1 && frame != 2) return;
  Blit<kHen>(assets::HenImage[size_t(frame)], x, y, facing != 1);
}

void ShowPageFromRow(int16_t n) {
  if (!ValidRowCount(n)) return;
  MoveRows(0, 0, 1, uint32_t(n), uint32_t(gfx::kHeight - n));
}

void ShowPageAtRow(int16_t n) {
  if (!ValidRowCount(n)) return;
  MoveRows(0, uint32_t(n), 1, 0, uint32_t(gfx::kHeight - n));
}

void ScrollBackgroundUp() { MoveRows(2, 0, 2, 2, 198); }

void ScrollLowerBackgroundUp() { MoveRows(2, 100, 2, 101, 99); }

}  // namespace effects
