#pragma once
// Where the 320x200 picture goes in a window: a 4:3 area (each pixel 1.2 times as tall as
// wide), centred with black bars, reached by an integer nearest upscale followed by one
// smooth scale, so pixel edges stay crisp and no row is doubled unevenly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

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
  struct Row {
    int first, second, weight;  // weight 0: the first row alone
    bool operator==(const Row&) const = default;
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
  bool wide_ = false;
  bool bytePermutes_ = false;  // the colours looked up 64 at a time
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
  std::array<uint8_t, 64000> pixels_{};
  std::array<uint8_t, 768> dac_{};
};

// The window scale N (a window of 320N x 240N) for a desktop of width x height usable
// pixels: the largest that leaves room for the window's frame and title bar, at least 1.
int ComfortableScale(int width, int height);

}  // namespace host
