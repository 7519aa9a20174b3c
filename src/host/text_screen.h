#pragma once
// The text screen as a picture: 80 x 25 cells of the 8x16 font (code page 437) in the PC's
// sixteen text colours, 640 x 400 pixels, shown at 4:3 as the show's 320 x 200 are (each
// pixel 1.2 times as tall as wide). Plain C++, for every host: the window, the page, the
// recorder and the video draw the same pictures.
//
// Each cell's glyph is drawn in its foreground colour (attribute bits 0-3) on its background
// (bits 4-6); characters marked to blink (bit 7) are drawn steadily. The cursor is an
// underline on rows 13 and 14 of its cell in the cell's foreground colour, also steady, so
// that every picture of one screen is the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/scaling.h"
#include "pc/host.h"

namespace pc {
class Machine;
}

namespace host {

inline constexpr int kTextPictureWidth = 640, kTextPictureHeight = 400;
inline constexpr size_t kTextPictureBytes = size_t(kTextPictureWidth) * kTextPictureHeight;

// The sixteen text colours (the VGA's default entries 0 to 15) as red, green and blue,
// 8-bit each, and as opaque 0xAARRGGBB.
const std::array<uint8_t, 48>& TextPalette();
const std::array<uint32_t, 16>& TextColours();

// Whether screen shows nothing: every character a space (or 0) on black.
bool IsBlank(const pc::TextScreen& screen);

// The picture of screen: kTextPictureBytes colour indexes 0..15, row by row.
void DrawTextScreen(const pc::TextScreen& screen, uint8_t* pixels);
// The same in TextColours: kTextPictureBytes pixels.
void DrawTextScreen(const pc::TextScreen& screen, uint32_t* argb);
// The picture scaled into area of dst (pitch in pixels) as the window scales the show: an
// integer nearest upscale, then one smooth scale to the area. Pixels outside it stay.
void DrawTextScreen(const pc::TextScreen& screen, const Rect& area, uint32_t* dst, int pitch);

// The text screens a program shows, numbered from 1 in order: the screen at a retrace in
// text mode whenever it differs from the one taken before, the screen in view while the
// program waits for a key, and the screen it leaves as it sets mode 0x13 or ends in text
// mode; those may never have been at a retrace (with no sound card the card line is written
// and mode 0x13 set before the first retrace comes). Every host that shows or keeps the text
// screens takes them from here, so all of them number them alike. Call each from the Host
// callback of its name.
class TextScreens {
 public:
  struct Shown {
    uint32_t number;
    int64_t timeNs;                // virtual time it was first shown
    uint32_t afterFrame;           // the last graphics frame before it, 0 before the show
    const pc::TextScreen* screen;  // valid until the next call
  };
  std::optional<Shown> OnRetrace(const pc::RetraceView& view);
  std::optional<Shown> OnVideoMode(pc::Machine& machine, uint8_t mode);
  std::optional<Shown> OnWaitForKey(pc::Machine& machine);
  std::optional<Shown> OnExit(pc::Machine& machine);
  // The last screen taken, if any.
  const std::optional<Shown>& Last() const { return last_; }

 private:
  std::optional<Shown> Take(const pc::TextScreen& screen, int64_t timeNs);
  bool text_ = true;  // the machine starts in text mode
  uint32_t frame_ = 0;
  pc::TextScreen screen_{};
  std::optional<Shown> last_;
};

}  // namespace host
