/*
 * Keeps pages as pointers in one table, entry 0 on display memory and the others on the heap, and
 * draws into the one ActivePage selects. Until InitGraphics fills the table, and after a page is
 * released, its null pixel pointer turns writes into nothing. FillRect and DrawLine look up page
 * and colour once, then plot through that writer. Page copies go through MoveWords, which also
 * charges the clock.
 */
#include "gfx/graphics.h"

#include <cstdlib>
#include <cstring>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/ports.h"
#include "pc/program.h"
#include "pc/vga.h"

namespace gfx {

std::array<PageEntry, kMaxPages + 1> PageTable{};
uint8_t PageCount = 0;
uint8_t ActivePage = 0;
uint8_t CurrentColor = 0;

namespace {

const bool registered = pc::AtPowerOn([] {
  PageTable = {};
  PageCount = 0;
  ActivePage = 0;
  CurrentColor = 0;
});

using pc::kInputStatus;
using pc::kVerticalRetrace;

bool IsDisplay(const uint8_t* p) {
  const uint8_t* display = pc::DisplayMemory();
  return p >= display && p < display + pc::kFrameBytes;
}

}  // namespace

void InitGraphics(uint8_t count) {
  pc::SetVideoMode(0x13);
  uint8_t pages = count > kMaxPages ? uint8_t(kMaxPages) : count;
  for (uint8_t k = 1; k <= pages; ++k) {
    void* block = pc::HeapAlloc(pc::kFrameBytes);
    PageTable[k] = PageEntry{block, static_cast<uint8_t*>(block)};
  }
  // Display memory is not a heap block, so no allocation is recorded and CloseGraphics starts
  // freeing at entry 1.
  PageTable[0] = PageEntry{nullptr, pc::DisplayMemory()};
  PageCount = pages;
  ActivePage = 0;
}

void CloseGraphics() {
  pc::SetVideoMode(3);
  for (uint8_t k = 1; k <= PageCount; ++k) {
    pc::HeapFree(PageTable[k].allocation, pc::kFrameBytes);
    // The entry keeps its place in the table but no longer reaches freed memory.
    PageTable[k].pixels = nullptr;
  }
}

void SetActivePage(uint8_t page) { ActivePage = page; }
void SetColor(uint8_t colour) { CurrentColor = colour; }

void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  const PixelWriter writer = ActivePageWriter();
  const uint8_t colour = CurrentColor;
  for (int x = x1; x <= x2; ++x)
    for (int y = y1; y <= y2; ++y) writer.Put(int16_t(x), int16_t(y), colour);
}

LineWalk::LineWalk(int16_t x1, int16_t y1, int16_t x2, int16_t y2) : x(x1), y(y1) {
  int16_t dx = int16_t(std::abs(int16_t(x2 - x1)));
  int16_t dy = int16_t(std::abs(int16_t(y2 - y1)));
  int16_t stepX = x1 > x2 ? -1 : 1;
  int16_t stepY = y1 > y2 ? -1 : 1;
  // From (0, 0) to (5, 2): d = -1, straightInc = 4, diagonalInc = -6, so d runs -1, 3, -3, 1, -5
  // and y rises after the second and fourth pixels, ending on (5, 2).
  if (dx >= dy) {  // x-major, ties included
    count = int16_t(dx + 1);
    d = int16_t(2 * dy - dx);
    straightInc = int16_t(2 * dy);
    diagonalInc = int16_t(2 * (dy - dx));
    straightX = stepX;
    straightY = 0;
  } else {
    count = int16_t(dy + 1);
    d = int16_t(2 * dx - dy);
    straightInc = int16_t(2 * dx);
    diagonalInc = int16_t(2 * (dx - dy));
    straightX = 0;
    straightY = stepY;
  }
  diagonalX = stepX;
  diagonalY = stepY;
}

void LineWalk::Step(int16_t pixels) {
  // Error and position scale by the same factor, so they stay in step for any pixels value; the
  // caller must stop by count, since nothing here checks the end point.
  if (d < 0) {
    d = int16_t(d + pixels * straightInc);
    x = int16_t(x + pixels * straightX);
    y = int16_t(y + pixels * straightY);
  } else {
    d = int16_t(d + pixels * diagonalInc);
    x = int16_t(x + pixels * diagonalX);
    y = int16_t(y + pixels * diagonalY);
  }
}

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  LineWalk walk(x1, y1, x2, y2);
  const PixelWriter writer = ActivePageWriter();
  const uint8_t colour = CurrentColor;
  // A dx of 32767 wraps count to -32768; read as unsigned it is 32768 again, and the whole line is
  // drawn.
  for (uint16_t i = 0; i < uint16_t(walk.count); ++i) {
    writer.Put(walk.x, walk.y, colour);
    walk.Step(1);
  }
}

void MoveWords(uint8_t* destination, const uint8_t* source, uint32_t bytes) {
  if (!destination || !source || bytes == 0) return;
  if (destination <= source || destination >= source + bytes) {
    std::memmove(destination, source, bytes);
  } else {
    // Overlapping with the destination above the source: a forward move repeats words.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      // Both bytes are read before either is written: with the destination one byte above the
      // source, storing low would overwrite high.
      uint8_t low = source[i], high = source[i + 1];
      destination[i] = low;
      destination[i + 1] = high;
    }
  }
  if (IsDisplay(destination) || IsDisplay(source))
    pc::ChargeDisplayWrite(bytes);
  else
    pc::ChargeMemoryCopy(bytes);
}

void CopyPage(uint16_t source, uint16_t destination) {
  MoveWords(PagePixels(destination), PagePixels(source), pc::kFrameBytes);
}

// The first loop leaves a retrace already under way; without it, back-to-back calls could all
// return within the same one.
void WaitRetrace() {
  while (pc::In8(kInputStatus) & kVerticalRetrace) pc::Idle();
  while (!(pc::In8(kInputStatus) & kVerticalRetrace)) pc::Idle();
}

bool KeyPressed() { return pc::KeyWaiting(); }

}  // namespace gfx
