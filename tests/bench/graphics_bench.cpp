/*
 * Times page copies, fills, lines, palette writes and a whole frame step of the graphics layer.
 * Each benchmark builds its own test machine and picture state before the loop, so that set-up
 * stays out of the measured time.
 */
#include <benchmark/benchmark.h>

#include "gfx/graphics.h"
#include "gfx/palette.h"
#include "testkit/testkit.h"

using namespace gfx;

static void BM_CopyPage(benchmark::State& state) {
  testkit::TestMachine tm;
  InitGraphics(2);
  for (auto _ : state) CopyPage(1, 2);
  state.SetBytesProcessed(state.iterations() * int64_t(pc::kFrameBytes));
}
BENCHMARK(BM_CopyPage);

static void BM_FillRectFullPage(benchmark::State& state) {
  testkit::TestMachine tm;
  InitGraphics(1);
  SetActivePage(1);
  for (auto _ : state) {
    SetColor(uint8_t(state.iterations()));
    FillRect(0, 0, 319, 199);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(pc::kFrameBytes));
}
BENCHMARK(BM_FillRectFullPage);

static void BM_DrawLineDiagonals(benchmark::State& state) {
  testkit::TestMachine tm;
  InitGraphics(1);
  SetActivePage(1);
  SetColor(9);
  for (auto _ : state) {
    DrawLine(0, 0, 319, 199);
    DrawLine(319, 0, 0, 199);
  }
  // Each diagonal spans 320 columns, so the pair counts as 640 pixels.
  state.SetItemsProcessed(int64_t(state.iterations()) * 640);
}
BENCHMARK(BM_DrawLineDiagonals);

static void BM_WritePalette(benchmark::State& state) {
  testkit::TestMachine tm;
  Palette p{};
  // Keeps the components within 0..63, the range of the colour table.
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i % 64);
  for (auto _ : state) WritePalette(p);
}
BENCHMARK(BM_WritePalette);

// One frame of a typical scene on the headless machine: wait, show, restore the work page.
static void BM_HeadlessRetrace(benchmark::State& state) {
  testkit::TestMachine tm;
  tm.host().keep = [](uint32_t) { return false; };
  InitGraphics(2);
  for (auto _ : state) {
    // Page 1 must be shown before page 2 overwrites it; the other way round, the finished frame
    // would be lost.
    WaitRetrace();
    CopyPage(1, 0);
    CopyPage(2, 1);
  }
}
BENCHMARK(BM_HeadlessRetrace);
