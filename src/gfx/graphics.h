#pragma once
// The 320x200, 256-colour display mode, the table of pages and the pixel primitives.
// Drawing uses ActivePage and CurrentColor. Coordinates are signed 16-bit; a pixel's
// offset is x + 320*y in 16-bit arithmetic. Nothing but PutPixelClipped clips, but no
// operation reads or writes outside a page: an offset past the page's end is ignored.
#include <array>
#include <cstdint>

#include "pc/host.h"

namespace gfx {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr int kMaxPages = 10;

struct PageEntry {
  void* allocation;  // what the heap handed out (null for the display and unused entries)
  uint8_t* pixels;   // first pixel byte, or null
};

// Entry 0 is display memory; 1..PageCount are heap buffers.
extern std::array<PageEntry, kMaxPages + 1> PageTable;
extern uint8_t PageCount;
extern uint8_t ActivePage;
extern uint8_t CurrentColor;

// Sets mode 0x13 (screen cleared, default colours), allocates pages 1..count in order
// (at most 10, the table's size; a heap overflow ends the program with run-time error
// 203), selects page 0.
void InitGraphics(uint8_t count);
// Text mode 3, then releases pages 1..PageCount; later drawing on them does nothing.
void CloseGraphics();
void SetActivePage(uint8_t page);
void SetColor(uint8_t colour);
inline void PutPixel(int16_t x, int16_t y, uint8_t colour);
// Writes only when 0 <= x <= 319 and 0 <= y <= 199.
inline void PutPixelClipped(int16_t x, int16_t y, uint8_t colour);
// The byte at x + 320*y of the active page (0 for an offset past its end).
inline uint8_t GetPixel(int16_t x, int16_t y);
// Column by column, both bounds inclusive; nothing when x1 > x2 or y1 > y2.
void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Bresenham from (x1, y1) to (x2, y2), both ends drawn, max(dx, dy) + 1 pixels; a tie
// (d = 0) takes the diagonal step.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// The integer Bresenham walk from (x1, y1) towards (x2, y2) in 16-bit arithmetic, shared by
// DrawLine (one pixel a decision) and the egg throw (six). count is max(dx, dy) + 1; Step(k)
// takes one decision covering k pixels: the straight step while d < 0, else (ties too) the
// diagonal one.
struct LineWalk {
  LineWalk(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
  void Step(int16_t pixels);
  int16_t x, y, count;

 private:
  int16_t d, straightInc, diagonalInc, straightX, straightY, diagonalX, diagonalY;
};

// All 64,000 bytes, charged as a block move on the clock; no retrace wait.
void CopyPage(uint16_t source, uint16_t destination);
// Returns at the start of the next vertical retrace (the next one when called during one).
void WaitRetrace();
// True when a key is waiting; never removes it.
bool KeyPressed();

// The first pixel byte of a page, or null when it is not allocated.
inline uint8_t* PagePixels(uint16_t page) {
  return page < PageTable.size() ? PageTable[page].pixels : nullptr;
}

// Offset of (x, y) as the 16-bit address arithmetic forms it: x + 256y + 64y.
inline uint16_t PixelOffset(int16_t x, int16_t y) {
  return uint16_t(uint16_t(x) + uint16_t(uint16_t(y) << 8) + uint16_t(uint16_t(y) << 6));
}

// PutPixel's writes onto one page, looked up once: for the loops that plot many pixels
// and never change the active page on the way.
struct PixelWriter {
  uint8_t* page;  // null: every write does nothing
  void Put(int16_t x, int16_t y, uint8_t colour) const {
    if (const uint16_t offset = PixelOffset(x, y); page && offset < pc::kFrameBytes)
      page[offset] = colour;
  }
  void PutClipped(int16_t x, int16_t y, uint8_t colour) const {
    if (x >= 0 && x <= 319 && y >= 0 && y <= 199) Put(x, y, colour);
  }
};
inline PixelWriter ActivePageWriter() { return PixelWriter{PagePixels(ActivePage)}; }

// Inline: the scenes plot millions of single pixels.
inline void PutPixel(int16_t x, int16_t y, uint8_t colour) { ActivePageWriter().Put(x, y, colour); }

inline void PutPixelClipped(int16_t x, int16_t y, uint8_t colour) {
  ActivePageWriter().PutClipped(x, y, colour);
}

inline uint8_t GetPixel(int16_t x, int16_t y) {
  const uint16_t offset = PixelOffset(x, y);
  const uint8_t* page = PagePixels(ActivePage);
  return page && offset < pc::kFrameBytes ? page[offset] : 0;
}

}  // namespace gfx

namespace gfx {

// The one block move behind every page move: bytes (even) copied as 16-bit words from
// offset 0 upward, as the CPU's forward string move does, and charged on the clock as a
// write into display memory when either side is the display, else as a memory copy.
void MoveWords(uint8_t* destination, const uint8_t* source, uint32_t bytes);

}  // namespace gfx
