#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/picture/picture.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The first pixel of block on a cache line, as the window's surface is (shared memory with
// the X server starts on a page); block holds 16 pixels more than are used.
uint32_t* Aligned(std::vector<uint32_t>& block) {
  return block.data() + (64 - uintptr_t(block.data()) % 64) % 64 / 4;
}

// The window sizes of scale 1, 2 and 4 and of a 1920x1080 desktop's 4:3 area.
const int kSizes[][2] = {{320, 240}, {640, 480}, {1280, 960}, {1440, 1080}};

// Draws the source rows given of an indexed picture into a window of size, as often as the
// benchmark asks, the colour table worked out each time as the window does.
void Scale(benchmark::State& state, host::SharpScaler::Vectors vectors, host::Rows rows) {
  const int w = kSizes[state.range(0)][0], h = kSizes[state.range(0)][1];
  std::vector<uint8_t> pixels(pc::kFrameBytes);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 / 320 + i % 13);
  uint8_t dac[768];
  for (size_t i = 0; i < 768; ++i) dac[i] = uint8_t(i * 5 % 64);
  const host::Rect area{0, 0, w, h};
  host::SharpScaler scaler(area, host::UpscaleFactors(area, 1 << 16), vectors);
  // Where the allocator puts a plain vector differs from run to run.
  std::vector<uint32_t> block(size_t(w) * size_t(h) + 16);
  uint32_t* out = Aligned(block);
  host::Rows drawn{0, 0};
  for (auto _ : state) {
    host::Colours colours = host::ColoursOf(dac);
    drawn = scaler.Draw(pixels.data(), colours, rows, out, w);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
  state.SetBytesProcessed(int64_t(state.iterations()) * w * (drawn.last - drawn.first) * 4);
}

// A whole frame: colour lookup of the indexed picture and the sharp scale into the window.
void BM_SharpScaleFrame(benchmark::State& state) {
  Scale(state, host::SharpScaler::Vectors::kBest, host::Rows{0, 200});
}
BENCHMARK(BM_SharpScaleFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The same with only the vector instructions every processor of its kind has, as on one
// without AVX2.
void BM_SharpScaleFrameBaseline(benchmark::State& state) {
  Scale(state, host::SharpScaler::Vectors::kBaseline, host::Rows{0, 200});
}
BENCHMARK(BM_SharpScaleFrameBaseline)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Half the picture's rows changed, the show's average from one frame to the next (bytes
// counted are those of the rows drawn).
void BM_SharpScaleHalfBand(benchmark::State& state) {
  Scale(state, host::SharpScaler::Vectors::kBest, host::Rows{50, 150});
}
BENCHMARK(BM_SharpScaleHalfBand)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The floor the scaling is measured against: copying the window's bytes once.
void BM_MemcpyFrame(benchmark::State& state) {
  const int w = kSizes[state.range(0)][0], h = kSizes[state.range(0)][1];
  const size_t n = size_t(w) * size_t(h);
  // Both in one block, half a page apart in their addresses' low bits: copies whose source
  // and destination share those bits run several times slower on some processors.
  std::vector<uint32_t> block(2 * n + 2048, 0xFF102030u);
  const uint32_t* from = block.data();
  uint32_t* to = block.data() + (n + 1023) / 1024 * 1024 + 512;
  for (auto _ : state) {
    std::memcpy(to, from, n * sizeof(uint32_t));
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_MemcpyFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

#if defined(__x86_64__)
// Stores one colour over n pixels from to, 64 bytes at a time.
__attribute__((target("avx512f"), noinline)) void StoreWide(uint32_t* to, size_t n) {
  const __m512i colour = _mm512_set1_epi32(int(0xFF102030u));
  for (size_t i = 0; i + 16 <= n; i += 16) _mm512_storeu_si512(to + i, colour);
}
#endif

// The floor of any drawing that makes its pixels in vector registers: storing one colour
// over the window's bytes with the widest stores the processor has. memcpy and memset may
// write by other means (string moves) that vector stores do not reach.
void BM_StoreFrame(benchmark::State& state) {
  const int w = kSizes[state.range(0)][0], h = kSizes[state.range(0)][1];
  const size_t n = size_t(w) * size_t(h);
  std::vector<uint32_t> block(n + 16);
  uint32_t* to = Aligned(block);
  for (auto _ : state) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f")) {
      StoreWide(to, n);
    } else {
      std::fill_n(to, n, 0xFF102030u);
    }
#else
    std::fill_n(to, n, 0xFF102030u);
#endif
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_StoreFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
