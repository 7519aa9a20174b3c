#include <benchmark/benchmark.h>

#include "assets/assets.h"
#include "effects/blitters.h"
#include "effects/floor.h"
#include "gfx/graphics.h"
#include "testkit/testkit.h"

namespace {

// Every blitter once per iteration, partly clipped, on the work page; the images are the
// real ones prepared as at start-up.
void BM_Blitters(benchmark::State& state) {
  testkit::TestMachine tm;
  gfx::InitGraphics(2);
  assets::PrepareImages();
  gfx::SetActivePage(1);
  int16_t y = -30;
  for (auto _ : state) {
    effects::DrawBanner(30, y);
    effects::DrawNest(120, int16_t(y + 100));
    effects::DrawHen(1, 122, y, 2);
    effects::DrawNestFront(-20, int16_t(y + 60));
    effects::DrawEgg(310, y);
    effects::DrawBrokenEgg(-10, int16_t(y + 40));
    y = int16_t(y >= 190 ? -30 : y + 1);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 6);
}
BENCHMARK(BM_Blitters);

void BM_FloorStep(benchmark::State& state) {
  testkit::TestMachine tm;
  gfx::InitGraphics(2);
  effects::FloorColourBase = 1;
  for (auto _ : state) effects::FloorStep();
}
BENCHMARK(BM_FloorStep);

}  // namespace
