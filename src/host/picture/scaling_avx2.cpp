// The sharp scaler's AVX2 code, eight pixels in a register (see vector_paths.h).
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "host/picture/vector_paths.h"
#include "pc/host.h"

namespace host {

namespace {

constexpr int kWidth = pc::kFrameWidth;

// These helpers are inlined into the functions compiled for AVX2.
#define TALUX_AVX2 __attribute__((target("avx2"), always_inline)) inline
// The weights (256 - w) / 2 and w / 2, rounded down, in alternate bytes of every lane, for w
// from 1 to 255 (the bytes are signed): a byte of each of two pixels times them, summed in
// 16 bits, is half of Mix's sum, less half of the two bytes when w is odd.
TALUX_AVX2 __m256i HalfWeights(int weight) {
  return _mm256_set1_epi16(short((256 - weight) >> 1 | (weight >> 1) << 8));
}

// Eight pixels of a and b mixed as Mix does, by halves from HalfWeights.
template <bool odd>
TALUX_AVX2 __m256i Blend8(const uint32_t* a, const uint32_t* b, __m256i halves) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  auto sum = [halves](__m256i pairs) __attribute__((target("avx2"))) {
    // At most 255 * 128 before doubling: no lane saturates; doubled, at most 65280.
    __m256i twice = _mm256_maddubs_epi16(pairs, halves);
    twice = _mm256_add_epi16(twice, twice);
    if (odd) twice = _mm256_add_epi16(twice, _mm256_maddubs_epi16(pairs, _mm256_set1_epi8(1)));
    return _mm256_srli_epi16(twice, 8);
  };
  // Every lane is at most 255, so packing with saturation keeps it as it is.
  return _mm256_packus_epi16(sum(_mm256_unpacklo_epi8(x, y)), sum(_mm256_unpackhi_epi8(x, y)));
}

template <bool odd>
TALUX_AVX2 void BlendLoop(const uint32_t* a, const uint32_t* b, __m256i halves, uint32_t* out,
                          int count) {
  for (int i = 0; i < count; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Blend8<odd>(a + i, b + i, halves));
}

// BlendRows in AVX2's registers, eight pixels a step; returns how many it did.
__attribute__((target("avx2"))) int BlendRowsWide(const uint32_t* a, const uint32_t* b, int weight,
                                                  uint32_t* out, int count) {
  const __m256i halves = HalfWeights(weight);
  const int whole = count & ~7;
  if (weight & 1)
    BlendLoop<true>(a, b, halves, out, whole);
  else
    BlendLoop<false>(a, b, halves, out, whole);
  return whole;
}

template <int factor, bool blend, bool odd>
TALUX_AVX2 void RepeatLoop(const uint32_t* top, const uint32_t* bottom, __m256i halves,
                           uint32_t* out) {
  __m256i index[factor];
  for (int j = 0; j < factor; ++j) {
    alignas(32) int32_t at[8];
    for (int k = 0; k < 8; ++k) at[k] = (8 * j + k) / factor;
    index[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
  }
  for (int x = 0; x < kWidth; x += 8) {
    const __m256i eight = blend ? Blend8<odd>(top + x, bottom + x, halves)
                                : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x));
    for (int j = 0; j < factor; ++j)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + factor * x + 8 * j),
                          _mm256_permutevar8x32_epi32(eight, index[j]));
  }
}

// A row at an exact multiple of the width, each source pixel factor times, from eight
// source pixels at a time in one register; mixed from two source rows first when blend.
template <int factor, bool blend>
__attribute__((target("avx2"))) void RepeatWide(const uint32_t* top, const uint32_t* bottom,
                                                int weight, uint32_t* out) {
  const __m256i halves = HalfWeights(weight);
  if (!blend)
    RepeatLoop<factor, false, false>(top, bottom, halves, out);
  else if (weight & 1)
    RepeatLoop<factor, true, true>(top, bottom, halves, out);
  else
    RepeatLoop<factor, true, false>(top, bottom, halves, out);
}

// RepeatWide for the factor given, if it is one of those; false otherwise.
bool RepeatWideFor(int factor, const uint32_t* top, const uint32_t* bottom, int weight,
                   uint32_t* out) {
  auto pick = [&]<int f>() {
    if (bottom)
      RepeatWide<f, true>(top, bottom, weight, out);
    else
      RepeatWide<f, false>(top, nullptr, 0, out);
    return true;
  };
  switch (factor) {
    case 2: return pick.template operator()<2>();
    case 3: return pick.template operator()<3>();
    case 4: return pick.template operator()<4>();
    case 5: return pick.template operator()<5>();
    case 6: return pick.template operator()<6>();
    default: return false;
  }
}

// Eight bytes widened to eight 32-bit lanes.
TALUX_AVX2 __m256i Widened(const std::array<uint8_t, 8>& eight) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(eight.data())));
}

TALUX_AVX2 __m256i Loaded(const std::array<uint8_t, 32>& bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data()));
}

// Byte pairs times halves of the weights, summed and doubled.
TALUX_AVX2 __m256i DoubledSum(__m256i pairs, __m256i halves) {
  const __m256i half = _mm256_maddubs_epi16(pairs, halves);
  return _mm256_add_epi16(half, half);
}

// Each group's eight pixels picked from its eight source pixels, and mixed where a pixel
// lies on a column edge, by halves of the weights as Blend8 does.
__attribute__((target("avx2"))) void WidenGroups(const uint32_t* line,
                                                 const SharpScaler::Group* groups, size_t count,
                                                 uint32_t* out) {
  for (const SharpScaler::Group* g = groups; g != groups + count; ++g) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + g->base));
    __m256i pixels = _mm256_permutevar8x32_epi32(source, Widened(g->first));
    if (g->mixes) {
      const __m256i b = _mm256_permutevar8x32_epi32(source, Widened(g->second));
      // Unpacking works within each half of the register: pixels 0, 1, 4, 5 go low.
      const __m256i low = _mm256_unpacklo_epi8(pixels, b), high = _mm256_unpackhi_epi8(pixels, b);
      __m256i sumLow = DoubledSum(low, Loaded(g->halves[0])),
              sumHigh = DoubledSum(high, Loaded(g->halves[1]));
      if (g->odd) {
        sumLow = _mm256_add_epi16(sumLow, _mm256_maddubs_epi16(low, Loaded(g->odds[0])));
        sumHigh = _mm256_add_epi16(sumHigh, _mm256_maddubs_epi16(high, Loaded(g->odds[1])));
      }
      pixels = _mm256_packus_epi16(_mm256_srli_epi16(sumLow, 8), _mm256_srli_epi16(sumHigh, 8));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g->at), pixels);
  }
}

}  // namespace

void AddAvx2(VectorPaths& paths) {
  paths.blendRows = BlendRowsWide;
  paths.repeatRow = RepeatWideFor;
  paths.widenGroups = WidenGroups;
}

}  // namespace host
