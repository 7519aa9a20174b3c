#pragma once
// The picture as a host shows it: the colour table in 32-bit colours, where the 4:3
// picture goes in a window, the sharp scaler (an integer upscale, then a smooth fit; its
// vector code chosen once for the processor), the rows that changed, and the text screen
// drawn at 640x400. Arithmetic on memory only: no device, no file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/host.h"

namespace pc {
class Machine;
}

namespace host {

// Where the 320x200 picture goes in a window: a 4:3 area (each pixel 1.2 times as tall as
// wide), centred with black bars, reached by an integer nearest upscale followed by one
// smooth scale, so pixel edges stay crisp and no row is doubled unevenly.
struct Rect {
  int x, y, w, h;
};

// The 4:3 area in an output of width x height pixels (both > 0), as large as fits,
// centred; the bars take the rest.
Rect PictureArea(int width, int height);

struct Factors {
  int x, y;
};

// The least integer factors that make the upscaled picture at least as large as the area
// on each axis (so the smooth step only ever shrinks), kept within maxSize pixels a side.
Factors UpscaleFactors(const Rect& area, int maxSize);
// The same for a picture of width x height.
Factors UpscaleFactors(const Rect& area, int maxSize, int width, int height);

// The colour table as opaque 0xAARRGGBB: each 6-bit component v becomes (v << 2) | (v >> 4).
// The 8-bit value shown for a 6-bit colour component.
inline uint8_t Expand6(uint8_t v) { return uint8_t((v & 63) << 2 | (v & 63) >> 4); }
using Colours = std::array<uint32_t, 256>;
Colours ColoursOf(const uint8_t* dac);

// A band of rows, first inclusive, last exclusive; empty when first >= last.
struct Rows {
  int first, last;
  bool Empty() const { return first >= last; }
};

// The two steps on the CPU, for windows without a graphics processor, in one pass: each
// distinct output row is made once from its source row (colour lookup and horizontal
// repeat), the rows on a pixel edge are blended from two such rows, repeated rows are
// copied. Made for one area and one pair of factors; Draw writes into dst (pitch in
// pixels; the caller keeps the area inside dst) and touches nothing outside the area.
struct VectorPaths;

class SharpScaler {
 public:
  // The vector instructions it may use: the best the processor has, or only those every
  // processor of its kind has. The picture is the same with either.
  enum class Vectors { kBest, kBaseline };
  SharpScaler(const Rect& area, const Factors& factors, Vectors vectors = Vectors::kBest);
  // Eight output pixels at column at, each mixing source pixels base + first and base +
  // second: (256 - w) / 2 and w / 2 parts of their byte pairs, doubled, and one part more
  // of each where w is odd.
  struct Group {
    int at, base;
    std::array<uint8_t, 8> first, second;
    std::array<std::array<uint8_t, 32>, 2> halves, odds;
    bool mixes, odd;
  };
  // An output row: source rows first and second, weight 256ths of the second.
  struct Row {
    int first, second, weight;  // weight 0: the first row alone
    bool operator==(const Row&) const = default;
  };

  const Rect& Area() const { return area_; }
  const Factors& Scale() const { return factors_; }

  // The output rows, counted from the top of the area, that show any of source rows.
  Rows OutputRows(Rows source) const;
  // Draws the output rows that show source rows of the 320x200 indexed picture in
  // colours; returns those rows (area-relative). Rows outside keep what dst held.
  Rows Draw(const uint8_t* pixels, const Colours& colours, Rows source, uint32_t* dst, int pitch);
  // The same from a 320x200 picture already in opaque 0xAARRGGBB.
  Rows Draw(const uint32_t* picture, Rows source, uint32_t* dst, int pitch);

 private:
  // A stretch of output columns: count pixels of one source pixel, or (count 0) one pixel
  // mixing source pixels first and second, weight 256ths of the second.
  struct Span {
    uint16_t first, second, weight, count;
  };
  struct Picture;
  struct Indexed;
  // Draws band from source, which gives each source row in colour.
  template <typename Source>
  Rows DrawLines(Source& source, Rows band, uint32_t* dst, int pitch);
  // One source row's output row.
  template <typename Source>
  void MakeRow(Source& source, int row, uint32_t* out) const;
  // An output row from a line at the source's width; mixAt gives the pixels on a column edge.
  template <typename MixAt>
  void Widen(const uint32_t* line, MixAt mixAt, uint32_t* out) const;

  Rect area_;
  Factors factors_;
  std::vector<Span> spans_;
  std::vector<Group> groups_;
  std::vector<Row> rows_;
  // Exact multiples across blend two source rows before widening; other widths blend two
  // made output rows, kept here when they are not in the band drawn.
  bool blendAtSource_ = false;
  const VectorPaths* paths_;  // the processor's vector code (vector_paths.h)
  std::vector<uint32_t> scratch_;
  static constexpr size_t kLines = 4;
  std::array<std::array<uint32_t, 320>, kLines> lines_{};  // source rows in colour
  std::array<uint32_t, 320> blended_{};
};

// The whole picture (opaque 0xAARRGGBB) drawn into area of dst as the nearest upscale by
// factors, then the linear scale to the area, would draw it. Pixels outside the area are
// not touched.
void SharpScale(const uint32_t* picture, const Rect& area, const Factors& factors, uint32_t* dst,
                int pitch);

// The same two steps for a picture of any size (opaque 0xAARRGGBB, width x height), one
// pixel at a time: for pictures drawn seldom, such as the text screen.
void SharpScale(const uint32_t* picture, int width, int height, const Rect& area,
                const Factors& factors, uint32_t* dst, int pitch);

// What changed between the frames shown: keeps the last one and compares the next with it.
class FrameChanges {
 public:
  // The source rows in which pixels, or the colours of dac, differ from the last frame
  // given (all of them for the first frame, or after Forget); keeps this frame.
  Rows Update(const uint8_t* pixels, const uint8_t* dac);
  // The next Update reports every row.
  void Forget() { known_ = false; }

 private:
  bool known_ = false;
  std::array<uint8_t, pc::kFrameBytes> pixels_{};
  std::array<uint8_t, 768> dac_{};
};

// The window scale N (a window of 320N x 240N) for a desktop of width x height usable
// pixels: the largest that leaves room for the window's frame and title bar, at least 1.
int ComfortableScale(int width, int height);

// The text screen as a picture: 80 x 25 cells of the 8x16 font (code page 437) in the PC's
// sixteen text colours, 640 x 400 pixels, shown at 4:3 as the show's 320 x 200 are (each
// pixel 1.2 times as tall as wide). Plain C++, for every host: the window, the page, the
// recorder and the video draw the same pictures.
//
// Each cell's glyph is drawn in its foreground colour (attribute bits 0-3) on its background
// (bits 4-6); characters marked to blink (bit 7) are drawn steadily. The cursor is an
// underline on rows 13 and 14 of its cell in the cell's foreground colour, also steady, so
// that every picture of one screen is the same.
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
