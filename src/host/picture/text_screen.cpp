/*
 * Draws a text-mode screen in stages, each DrawTextScreen overload building on the one before:
 * palette indices from font and attributes, then ARGB colours, then a picture scaled into an area.
 * TextScreens decides when there is a new screen to show: retraces, leaving mode 3, key waits and
 * exit all lead to Take, which compares against its own copy of the last screen. Graphics retraces
 * only record the frame number that later results carry.
 */
#include "host/picture/picture.h"

#include <vector>

#include "assets/assets.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr int kCellWidth = 8, kCellHeight = 16;
constexpr int kCursorFirstRow = 13, kCursorLastRow = 14;

}  // namespace

const std::array<uint8_t, 48>& TextPalette() {
  static const std::array<uint8_t, 48> palette = [] {
    std::array<uint8_t, 48> p{};
    const std::array<uint8_t, 768>& dac = pc::DefaultVgaPalette();
    // Widens six bits to eight by repeating the top two at the bottom, so 63 becomes 255 and 42
    // becomes 170.
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((dac[i] & 63) << 2 | (dac[i] & 63) >> 4);
    return p;
  }();
  return palette;
}

const std::array<uint32_t, 16>& TextColours() {
  static const std::array<uint32_t, 16> colours = [] {
    std::array<uint32_t, 16> c{};
    const std::array<uint8_t, 48>& p = TextPalette();
    for (size_t i = 0; i < c.size(); ++i)
      c[i] = 0xFF000000u | uint32_t(p[3 * i]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i + 2];
    return c;
  }();
  return colours;
}

bool IsBlank(const pc::TextScreen& screen) {
  // Cells are character and attribute pairs. Only background bits 4 to 6 count, as a blank shows
  // no foreground: a space with 0x07 is blank, with 0x17 it is not.
  for (size_t i = 0; i < pc::kTextBytes; i += 2)
    if ((screen.cells[i] != ' ' && screen.cells[i] != 0) || (screen.cells[i + 1] & 0x70) != 0)
      return false;
  return true;
}

void DrawTextScreen(const pc::TextScreen& screen, uint8_t* pixels) {
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      const uint8_t attribute = screen.Attribute(row, column);
      // Bit 7 is dropped, so 0x9F gives foreground 15 on background 1.
      const auto fore = uint8_t(attribute & 15), back = uint8_t(attribute >> 4 & 7);
      const uint8_t* glyph = assets::kFont8x16Data.data() + size_t(screen.Char(row, column)) * 16;
      const bool cursor = row == screen.cursorRow && column == screen.cursorColumn;
      uint8_t* cell =
          pixels + size_t(row * kCellHeight) * kTextPictureWidth + size_t(column * kCellWidth);
      for (int y = 0; y < kCellHeight; ++y) {
        uint8_t bits = glyph[y];
        if (cursor && y >= kCursorFirstRow && y <= kCursorLastRow) bits = 0xFF;
        uint8_t* out = cell + size_t(y) * kTextPictureWidth;
        for (int x = 0; x < kCellWidth; ++x) out[x] = (bits & (0x80 >> x)) ? fore : back;
      }
    }
  }
}

void DrawTextScreen(const pc::TextScreen& screen, uint32_t* argb) {
  std::vector<uint8_t> pixels(kTextPictureBytes);
  DrawTextScreen(screen, pixels.data());
  const std::array<uint32_t, 16>& colours = TextColours();
  // Indices stay below 16, since the foreground is masked to four bits and the background to
  // three.
  for (size_t i = 0; i < kTextPictureBytes; ++i) argb[i] = colours[pixels[i]];
}

void DrawTextScreen(const pc::TextScreen& screen, const Rect& area, uint32_t* dst, int pitch) {
  std::vector<uint32_t> picture(kTextPictureBytes);
  DrawTextScreen(screen, picture.data());
  const Factors factors = UpscaleFactors(area, 1 << 16, kTextPictureWidth, kTextPictureHeight);
  SharpScale(picture.data(), kTextPictureWidth, kTextPictureHeight, area, factors, dst, pitch);
}

// Shown points at screen_ itself, so the next differing screen overwrites what earlier results
// point to. Numbers start at 1 and rise only when the screen changes.
std::optional<TextScreens::Shown> TextScreens::Take(const pc::TextScreen& screen, int64_t timeNs) {
  if (last_ && screen == screen_) return std::nullopt;
  screen_ = screen;
  last_ = Shown{last_ ? last_->number + 1 : 1, timeNs, frame_, &screen_};
  return last_;
}

std::optional<TextScreens::Shown> TextScreens::OnRetrace(const pc::RetraceView& view) {
  if (view.graphics) {
    frame_ = view.frame;
    return std::nullopt;
  }
  return Take(*view.text, view.timeNs);
}

std::optional<TextScreens::Shown> TextScreens::OnVideoMode(pc::Machine& machine, uint8_t mode) {
  // Must be worked out before text_ is replaced; setting mode 3 again does not count as leaving.
  const bool left = text_ && mode != 3;
  text_ = mode == 3;
  if (!left) return std::nullopt;
  return Take(machine.GetVga().Text(), machine.Now());
}

std::optional<TextScreens::Shown> TextScreens::OnWaitForKey(pc::Machine& machine) {
  if (machine.GetVga().Mode() != 3) return std::nullopt;
  return Take(machine.GetVga().Text(), machine.Now());
}

std::optional<TextScreens::Shown> TextScreens::OnExit(pc::Machine& machine) {
  return OnWaitForKey(machine);
}

}  // namespace host
