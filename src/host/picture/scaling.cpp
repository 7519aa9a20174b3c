#include "host/picture/picture.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pc/host.h"

namespace host {

Rect PictureArea(int width, int height) {
  Rect r{};
  // Exact 4:3 when the output allows; otherwise rounded to the nearest pixel.
  if (int64_t(width) * 3 >= int64_t(height) * 4) {
    r.h = height;
    r.w = int((int64_t(height) * 8 + 3) / 6);
    r.w = std::min(r.w, width);
  } else {
    r.w = width;
    r.h = int((int64_t(width) * 6 + 4) / 8);
    r.h = std::min(r.h, height);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

Factors UpscaleFactors(const Rect& area, int maxSize) {
  return UpscaleFactors(area, maxSize, pc::kFrameWidth, pc::kFrameHeight);
}

Factors UpscaleFactors(const Rect& area, int maxSize, int width, int height) {
  auto factor = [maxSize](int size, int source) {
    int f = std::max(1, (size + source - 1) / source);
    return std::max(1, std::min(f, maxSize / source));
  };
  return Factors{factor(area.w, width), factor(area.h, height)};
}

#if defined(__x86_64__)
namespace {

// ColoursOf sixteen entries at a time, in byte permutes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ColoursOfWide(const uint8_t* dac,
                                                                          Colours& colours) {
  // Entry e's blue, green and red (its bytes 0 to 2) from its DAC bytes 2, 1 and 0.
  alignas(64) static constexpr std::array<uint8_t, 64> kOrder = [] {
    std::array<uint8_t, 64> order{};
    for (int e = 0; e < 16; ++e)
      for (int c = 0; c < 4; ++c) order[size_t(4 * e + c)] = uint8_t(3 * e + (c < 3 ? 2 - c : 0));
    return order;
  }();
  const __m512i order = _mm512_load_si512(kOrder.data());
  const __m512i six = _mm512_set1_epi32(0x003F3F3F), two = _mm512_set1_epi8(3);
  const __m512i opaque = _mm512_set1_epi32(int(0xFF000000u));
  for (size_t e = 0; e < 256; e += 16) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(0xFFFFFFFFFFFFull, dac + 3 * e);
    const __m512i v =
        _mm512_and_si512(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, bytes), six);
    // v << 2 | v >> 4 in each byte: the first shift carries nothing over (v < 64); the
    // second brings bits down from the next byte, which two's mask drops.
    const __m512i wide = _mm512_ternarylogic_epi32(
        _mm512_maskz_slli_epi32(0xFFFF, v, 2), _mm512_maskz_srli_epi32(0xFFFF, v, 4), two, 0xF8);
    _mm512_storeu_si512(colours.data() + e, _mm512_or_si512(wide, opaque));
  }
}

}  // namespace
#endif

Colours ColoursOf(const uint8_t* dac) {
  Colours colours;
#if defined(__x86_64__)
  static const bool wide =
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  if (wide) {
    ColoursOfWide(dac, colours);
    return colours;
  }
#endif
  auto expand = [](uint8_t v) { return uint32_t((v & 63) << 2 | (v & 63) >> 4); };
  for (size_t e = 0; e < 256; ++e)
    colours[e] = 0xFF000000u | expand(dac[3 * e]) << 16 | expand(dac[3 * e + 1]) << 8 |
                 expand(dac[3 * e + 2]);
  return colours;
}

namespace {

constexpr int kWidth = pc::kFrameWidth, kHeight = pc::kFrameHeight;

// Where output pixel i of n (its centre) samples a line of count source pixels each shown
// factor times, as linear filtering does: the source pixels of its two taps and the second
// tap's weight in 256ths. Taps beyond the ends repeat the edge.
struct Tap {
  int first, second, weight;
};

Tap TapOf(int i, int n, int count, int factor) {
  int64_t size = int64_t(count) * factor;  // upscaled pixels
  // u = (i + 0.5) * size / n - 0.5 in 256ths of an upscaled pixel.
  int64_t u = ((2 * i + 1) * size * 256 / n - 256) / 2;
  if (u < 0) u = 0;
  int64_t at = u >> 8;
  int weight = int(u & 255);
  int64_t next = std::min(at + 1, size - 1);
  Tap t{int(at / factor), int(next / factor), weight};
  // Both taps in one source pixel, or none of the second: that pixel alone.
  if (t.first == t.second || t.weight == 0) t = Tap{t.first, t.first, 0};
  return t;
}

// (256 - w) parts of a and w parts of b, per 8-bit channel, truncated; opaque.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  uint32_t rb = (((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  uint32_t g = (((a & 0x00FF00) * (256 - w) + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return 0xFF000000u | rb | g;
}

// The portable paths' vectors, which every compiler of the project lowers to what the
// target has.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Lanes16 = uint16_t __attribute__((vector_size(32)));
using Pixels4 = uint32_t __attribute__((vector_size(16)));
using Pixels8 = uint32_t __attribute__((vector_size(32)));

#if defined(__x86_64__)
// AVX2 code is compiled for it whatever the build's target, and used only where the
// processor has it; these helpers are inlined into the functions that are.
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
#endif

// Mix over whole rows: eight pixels a step in AVX2 when wide, the rest four at a time in
// 16-bit lanes; the same result as Mix on each pixel, since opaque alpha stays 255.
void BlendRows(const uint32_t* a, const uint32_t* b, int weight, uint32_t* out, int count,
               bool wide) {
  int i = 0;
#if defined(__x86_64__)
  if (wide) i = BlendRowsWide(a, b, weight, out, count);
#else
  (void)wide;
#endif
  const Lanes16 wa = Lanes16{} + uint16_t(256 - weight), wb = Lanes16{} + uint16_t(weight);
  for (; i + 4 <= count; i += 4) {
    Bytes16 x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    Lanes16 sum =
        __builtin_convertvector(x, Lanes16) * wa + __builtin_convertvector(y, Lanes16) * wb;
    Bytes16 z = __builtin_convertvector(sum >> 8, Bytes16);
    std::memcpy(out + i, &z, sizeof z);
  }
  for (; i < count; ++i) out[i] = Mix(a[i], b[i], uint32_t(weight));
}

void CopyRow(const uint32_t* from, uint32_t* to, int count) {
  std::memcpy(to, from, size_t(count) * sizeof(uint32_t));
}

#if defined(__x86_64__)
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
#endif

}  // namespace

SharpScaler::SharpScaler(const Rect& area, const Factors& factors, Vectors vectors)
    : area_(area), factors_(factors) {
#if defined(__x86_64__)
  wide_ = vectors == Vectors::kBest && __builtin_cpu_supports("avx2");
  bytePermutes_ = vectors == Vectors::kBest && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512vbmi");
#else
  (void)vectors;
#endif
  // The columns as spans: runs of output pixels showing one source pixel, single pixels
  // mixing two at a pixel edge.
  std::vector<Tap> columns;
  columns.reserve(size_t(area.w));
  for (int x = 0; x < area.w; ++x) {
    const Tap c = TapOf(x, area.w, kWidth, factors.x);
    columns.push_back(c);
    if (c.weight == 0 && !spans_.empty() && spans_.back().count > 0 &&
        spans_.back().first == c.first && spans_.back().count < UINT16_MAX)
      ++spans_.back().count;
    else
      spans_.push_back(Span{uint16_t(c.first), uint16_t(c.second), uint16_t(c.weight),
                            uint16_t(c.weight == 0 ? 1 : 0)});
  }
  // And as groups of eight output pixels, for wide registers, where each group's pixels
  // come from eight neighbouring source pixels (any window at least about 1.2 times the
  // picture's width); the last group ends at the area's edge, overlapping the one before.
  if (wide_ && area.w >= 8) {
    for (int at = 0; at < area.w; at += 8) {
      at = std::min(at, area.w - 8);
      Group g{};
      g.at = at;
      g.base = std::min(columns[size_t(at)].first, kWidth - 8);
      for (size_t k = 0; k < 8; ++k) {
        const Tap& c = columns[size_t(at) + k];
        if (c.second - g.base >= 8) break;
        g.first[k] = uint8_t(c.first - g.base);
        g.second[k] = uint8_t(c.second - g.base);
        g.mixes = g.mixes || c.weight != 0;
        g.odd = g.odd || (c.weight & 1) != 0;
        // Its four channels' byte pairs: pixels 0, 1, 4, 5 in the first table, 2, 3, 6, 7 in
        // the second, each register half taking two pixels.
        const size_t table = k / 2 % 2, at16 = (k / 4 * 16 + k % 2 * 8);
        for (size_t channel = 0; channel < 4; ++channel) {
          const size_t byte = at16 + 2 * channel;
          // A pixel alone has both taps on it, so any halves summing to 128 will do; 128
          // and 0 would not, as the halves are signed bytes.
          g.halves[table][byte] = uint8_t(c.weight == 0 ? 127 : (256 - c.weight) >> 1);
          g.halves[table][byte + 1] = uint8_t(c.weight == 0 ? 1 : c.weight >> 1);
          g.odds[table][byte] = g.odds[table][byte + 1] = uint8_t(c.weight & 1);
        }
        if (k == 7) groups_.push_back(g);
      }
      if (groups_.empty() || groups_.back().at != at) {
        groups_.clear();
        break;
      }
    }
  }
  blendAtSource_ = area.w == kWidth * factors.x && factors.x > 1;
  if (!blendAtSource_) scratch_.resize(2 * size_t(area.w));
  rows_.reserve(size_t(area.h));
  for (int y = 0; y < area.h; ++y) {
    Tap r = TapOf(y, area.h, kHeight, factors.y);
    rows_.push_back(Row{r.first, r.second, r.weight});
  }
}

Rows SharpScaler::OutputRows(Rows source) const {
  source.first = std::max(source.first, 0);
  source.last = std::min(source.last, kHeight);
  auto shows = [&](const Row& r) {
    auto in = [&](int s) { return s >= source.first && s < source.last; };
    return in(r.first) || (r.weight != 0 && in(r.second));
  };
  // Output rows sample the source in order, so the ones showing a band are a band.
  auto first = std::find_if(rows_.begin(), rows_.end(), shows);
  if (first == rows_.end()) return Rows{0, 0};
  auto last = std::find_if(rows_.rbegin(), rows_.rend(), shows);
  return Rows{int(first - rows_.begin()), int(rows_.rend() - last)};
}

namespace {

// A row at an exact multiple of the width: each source pixel factor times, stored as one
// vector of at least factor pixels that the next pixel's store partly covers again.
template <int factor>
void RepeatRow(const uint32_t* line, uint32_t* out) {
  if constexpr (factor == 2) {
    // Doubled four at a time, in two whole stores.
    for (int x = 0; x < kWidth; x += 4) {
      Pixels4 four;
      std::memcpy(&four, line + x, sizeof four);
      Pixels4 low = __builtin_shufflevector(four, four, 0, 0, 1, 1);
      Pixels4 high = __builtin_shufflevector(four, four, 2, 2, 3, 3);
      std::memcpy(out + 2 * x, &low, sizeof low);
      std::memcpy(out + 2 * x + 4, &high, sizeof high);
    }
    return;
  }
  using Run = std::conditional_t<factor <= 4, Pixels4, Pixels8>;
  constexpr int kRun = int(sizeof(Run) / sizeof(uint32_t));
  constexpr int kWhole = kWidth - (kRun + factor - 1) / factor + 1;  // stores that stay inside
  int x = 0;
  for (; x < kWhole; ++x) {
    Run run = Run{} + line[x];
    std::memcpy(out + factor * x, &run, sizeof run);
  }
  for (; x < kWidth; ++x) std::fill_n(out + factor * x, factor, line[x]);
}

}  // namespace

namespace {

// A source row's colours, eight indices read at a time.
void LookUp(const uint8_t* from, const Colours& colours, uint32_t* to) {
  for (int x = 0; x < kWidth; x += 8) {
    uint64_t eight;
    std::memcpy(&eight, from + x, sizeof eight);
    if constexpr (std::endian::native == std::endian::big) eight = __builtin_bswap64(eight);
    const auto low = uint32_t(eight), high = uint32_t(eight >> 32);
    to[x] = colours[low & 255];
    to[x + 1] = colours[(low >> 8) & 255];
    to[x + 2] = colours[(low >> 16) & 255];
    to[x + 3] = colours[low >> 24];
    to[x + 4] = colours[high & 255];
    to[x + 5] = colours[(high >> 8) & 255];
    to[x + 6] = colours[(high >> 16) & 255];
    to[x + 7] = colours[high >> 24];
  }
}

#if defined(__x86_64__)
// The colour table split by channel, for looking 64 indices up at once.
struct ChannelTables {
  alignas(64) std::array<std::array<uint8_t, 256>, 4> bytes;  // blue, green, red, alpha
};

#define TALUX_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The colours split by channel, each byte xor'd with bias.
TALUX_VBMI void SplitColours(const Colours& colours, ChannelTables& tables, uint8_t bias) {
  const __m128i flip = _mm_set1_epi8(char(bias));
  for (size_t e = 0; e < 256; e += 16) {
    const __m512i sixteen = _mm512_loadu_si512(colours.data() + e);
    for (size_t c = 0; c < 4; ++c)
      _mm_store_si128(reinterpret_cast<__m128i*>(tables.bytes[c].data() + e),
                      _mm_xor_si128(flip, _mm512_maskz_cvtepi32_epi8(
                                              0xFFFF, _mm512_maskz_srli_epi32(0xFFFF, sixteen,
                                                                              unsigned(8 * c)))));
  }
}

// The alpha every one of colours has, or -1 if they differ.
TALUX_VBMI int CommonAlpha(const Colours& colours) {
  const __m512i first = _mm512_set1_epi32(int(colours[0]));
  __m512i differs = _mm512_setzero_si512();
  for (size_t e = 0; e < 256; e += 16)
    differs =
        _mm512_or_si512(differs, _mm512_xor_si512(_mm512_loadu_si512(colours.data() + e), first));
  const bool common = _mm512_test_epi32_mask(differs, _mm512_set1_epi32(int(0xFF000000u))) == 0;
  return common ? int(colours[0] >> 24) : -1;
}

// Interleaving works within 128-bit lanes: output register m's lane k holds pixels
// 16m + 4k to 16m + 4k + 3 when the indices come with their 4-byte groups of lanes and
// registers transposed, as this order puts them.
constexpr std::array<uint8_t, 64> kTransposed = [] {
  std::array<uint8_t, 64> order{};
  for (int m = 0; m < 4; ++m)
    for (int k = 0; k < 4; ++k)
      for (int q = 0; q < 4; ++q) order[size_t(16 * k + 4 * m + q)] = uint8_t(16 * m + 4 * k + q);
  return order;
}();

// The first channels of tables in registers, each channel's 256 bytes in four.
template <size_t channels>
TALUX_VBMI inline void LoadChannels(const ChannelTables& tables, __m512i (&parts)[channels][4]) {
#pragma GCC unroll 4
  for (size_t c = 0; c < channels; ++c)
#pragma GCC unroll 4
    for (size_t q = 0; q < 4; ++q) parts[c][q] = _mm512_load_si512(tables.bytes[c].data() + 64 * q);
}

// One channel's byte for each of 64 indices, from its 256 bytes in four registers: the low
// seven bits pick from two of them, the top bit (high) picks the pair.
TALUX_VBMI inline __m512i ChannelOf(__m512i indices, __mmask64 high, const __m512i (&part)[4]) {
  return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(part[0], indices, part[1]),
                                _mm512_permutex2var_epi8(part[2], indices, part[3]));
}

// 64 pixels from their four channels' bytes, in kTransposed's order.
TALUX_VBMI inline void StorePixels(__m512i blue, __m512i green, __m512i red, __m512i alpha,
                                   uint32_t* to) {
  const __m512i bgLow = _mm512_unpacklo_epi8(blue, green);
  const __m512i bgHigh = _mm512_unpackhi_epi8(blue, green);
  const __m512i raLow = _mm512_unpacklo_epi8(red, alpha);
  const __m512i raHigh = _mm512_unpackhi_epi8(red, alpha);
  _mm512_storeu_si512(to, _mm512_unpacklo_epi16(bgLow, raLow));
  _mm512_storeu_si512(to + 16, _mm512_unpackhi_epi16(bgLow, raLow));
  _mm512_storeu_si512(to + 32, _mm512_unpacklo_epi16(bgHigh, raHigh));
  _mm512_storeu_si512(to + 48, _mm512_unpackhi_epi16(bgHigh, raHigh));
}

// 64 indices in kTransposed's order.
TALUX_VBMI inline __m512i TransposedIndices(const uint8_t* from) {
  // The masked form with every lane set: GCC 12's plain one trips -Wuninitialized.
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_loadu_si512(kTransposed.data()),
                                       _mm512_loadu_si512(from));
}

// LookUp with byte permutes, 64 indices at a time, each channel looked up apart and the
// four then interleaved into pixels.
TALUX_VBMI void LookUpWide(const uint8_t* from, const ChannelTables& tables, uint32_t* to) {
  __m512i parts[4][4];
  LoadChannels(tables, parts);
  for (int x = 0; x < kWidth; x += 64) {
    const __m512i indices = TransposedIndices(from + x);
    const __mmask64 high = _mm512_movepi8_mask(indices);
    StorePixels(ChannelOf(indices, high, parts[0]), ChannelOf(indices, high, parts[1]),
                ChannelOf(indices, high, parts[2]), ChannelOf(indices, high, parts[3]), to + x);
  }
}

// The bias DrawOwnWidth has the colours split with: a channel's byte less 128 is then the
// signed byte its table holds.
constexpr uint8_t kBias = 0x80;

// The blue, green and red bytes of a source row, each 64 in kTransposed's order, biased by
// kBias.
struct Planes {
  alignas(64) std::array<std::array<uint8_t, kWidth>, 3> bytes;
};

TALUX_VBMI inline __m512i At(const Planes& planes, size_t channel, int x) {
  return _mm512_load_si512(planes.bytes[channel].data() + x);
}

// The rows of band at the picture's own width, for colours that all have the alpha
// opaqueness, split with kBias; out is the area's first pixel. The colour tables stay in registers.
// A source row that a blend needs is kept a channel at a time (the last two, by parity: a blend's
// two rows differ in it), so each source row is looked up once a draw, and a blend mixes the
// channels before they are interleaved into pixels, as Mix does (opaque).
template <typename RowList>
TALUX_VBMI void DrawOwnWidth(const uint8_t* pixels, const ChannelTables& tables, int opaqueness,
                             const RowList& rows, Rows band, uint32_t* out, int pitch) {
  __m512i parts[3][4];
  LoadChannels(tables, parts);
  const __m512i bias = _mm512_set1_epi8(char(kBias)), alpha = _mm512_set1_epi8(char(opaqueness));
  const __m512i high = _mm512_set1_epi16(short(0xFF00)), unbias = _mm512_set1_epi16(short(0x8080));
  const __m512i opaque = _mm512_set1_epi16(short(0xFF80));  // unbiases red, alpha 255
  // Channel c of the 64 pixels of indices, whose top bits are top; biased.
  const auto channel = [&](size_t c, __m512i indices, __mmask64 top)
                           TALUX_VBMI { return ChannelOf(indices, top, parts[c]); };
  // 64 pixels of the colours' alpha from their biased channels.
  const auto store = [&](__m512i blue, __m512i green, __m512i red, uint32_t* to) TALUX_VBMI {
    StorePixels(_mm512_xor_si512(blue, bias), _mm512_xor_si512(green, bias),
                _mm512_xor_si512(red, bias), alpha, to);
  };
  std::array<Planes, 2> lines;
  std::array<int, 2> held{-1, -1};
  const auto line = [&](int row) TALUX_VBMI -> const Planes& {
    Planes& planes = lines[size_t(row & 1)];
    if (held[size_t(row & 1)] == row) return planes;
    held[size_t(row & 1)] = row;
    const uint8_t* from = pixels + size_t(row) * kWidth;
#pragma GCC unroll 5
    for (int x = 0; x < kWidth; x += 64) {
      const __m512i indices = TransposedIndices(from + x);
      const __mmask64 top = _mm512_movepi8_mask(indices);
#pragma GCC unroll 3
      for (size_t c = 0; c < 3; ++c)
        _mm512_store_si512(planes.bytes[c].data() + x, channel(c, indices, top));
    }
    return planes;
  };
  for (int y = band.first; y < band.last; ++y) {
    uint32_t* to = out + int64_t(y) * pitch;
    const auto& r = rows[size_t(y)];
    if (y > band.first && r == rows[size_t(y - 1)]) {
      CopyRow(to - pitch, to, kWidth);
      continue;
    }
    if (r.weight == 0) {
      // Output rows sample the picture downwards: only the next row may blend this one.
      const bool kept = held[size_t(r.first & 1)] == r.first;
      const bool blendNext = y + 1 < band.last && rows[size_t(y + 1)].weight != 0 &&
                             rows[size_t(y + 1)].first == r.first;
      if (kept || blendNext) {
        const Planes& p = line(r.first);
#pragma GCC unroll 5
        for (int x = 0; x < kWidth; x += 64) store(At(p, 0, x), At(p, 1, x), At(p, 2, x), to + x);
      } else {
        const uint8_t* from = pixels + size_t(r.first) * kWidth;
#pragma GCC unroll 5
        for (int x = 0; x < kWidth; x += 64) {
          const __m512i indices = TransposedIndices(from + x);
          const __mmask64 top = _mm512_movepi8_mask(indices);
          store(channel(0, indices, top), channel(1, indices, top), channel(2, indices, top),
                to + x);
        }
      }
      continue;
    }
    const Planes& a = line(r.first);
    const Planes& b = line(r.second);
    // Mix's sum per channel, less 32768, from the byte pairs (signed by the bias) times
    // (256 - w, w) unsigned: no lane overflows, and the sum's top byte is the channel's
    // with its top bit flipped. For pixels 0-7 (h 0) or 8-15 of each 128-bit lane.
    const __m512i weights = _mm512_set1_epi16(short((256 - r.weight) | r.weight << 8));
#pragma GCC unroll 5
    for (int x = 0; x < kWidth; x += 64) {
      auto sums = [&](size_t c, int h) TALUX_VBMI {
        const __m512i top = At(a, c, x), bottom = At(b, c, x);
        return _mm512_maddubs_epi16(weights, h == 0 ? _mm512_unpacklo_epi8(top, bottom)
                                                    : _mm512_unpackhi_epi8(top, bottom));
      };
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        // Blue's top byte moved down beside green's (0xF8: first | (second & third)).
        const __m512i blueGreen = _mm512_xor_si512(
            _mm512_ternarylogic_epi32(_mm512_srli_epi16(sums(0, h), 8), sums(1, h), high, 0xF8),
            unbias);
        const __m512i redAlpha = _mm512_xor_si512(_mm512_srli_epi16(sums(2, h), 8), opaque);
        _mm512_storeu_si512(to + x + 32 * h, _mm512_unpacklo_epi16(blueGreen, redAlpha));
        _mm512_storeu_si512(to + x + 32 * h + 16, _mm512_unpackhi_epi16(blueGreen, redAlpha));
      }
    }
  }
}
#endif

}  // namespace

// The 320x200 picture in colour, a row at a time.
struct SharpScaler::Picture {
  const uint32_t* Line(int row) const { return picture + size_t(row) * kWidth; }
  void LineInto(int row, uint32_t* out) const { CopyRow(Line(row), out, kWidth); }
  const uint32_t* picture;
};

// The indexed picture, each row looked up at most once while the rows asked for stay near
// each other (output rows ask in order, at most two at a time).
struct SharpScaler::Indexed {
  const uint32_t* Line(int row) {
    const size_t slot = size_t(row) % kLines;
    uint32_t* line = lines[slot].data();
    if (held[slot] != row) {
      held[slot] = row;
      LookUpRow(row, line);
    }
    return line;
  }
  void LineInto(int row, uint32_t* out) {
    const size_t slot = size_t(row) % kLines;
    if (held[slot] == row) return CopyRow(lines[slot].data(), out, kWidth);
    LookUpRow(row, out);
  }
  void LookUpRow(int row, uint32_t* out) const {
    const uint8_t* from = pixels + size_t(row) * kWidth;
#if defined(__x86_64__)
    if (tables) return LookUpWide(from, *tables, out);
#endif
    LookUp(from, colours, out);
  }
  const uint8_t* pixels;
  const Colours& colours;
  std::array<std::array<uint32_t, kWidth>, kLines>& lines;
  std::array<int, kLines> held{-1, -1, -1, -1};
#if defined(__x86_64__)
  const ChannelTables* tables = nullptr;  // for LookUpWide, where the processor has it
#endif
};

template <typename MixAt>
void SharpScaler::Widen(const uint32_t* line, MixAt mixAt, uint32_t* out) const {
#if defined(__x86_64__)
  if (wide_ && blendAtSource_ && RepeatWideFor(factors_.x, line, nullptr, 0, out)) return;
#endif
  if (area_.w == kWidth * factors_.x) {
    switch (factors_.x) {
      case 2: return RepeatRow<2>(line, out);
      case 3: return RepeatRow<3>(line, out);
      case 4: return RepeatRow<4>(line, out);
      case 5: return RepeatRow<5>(line, out);
      case 6: return RepeatRow<6>(line, out);
      default: break;
    }
  }
#if defined(__x86_64__)
  if (!groups_.empty()) return WidenGroups(line, groups_.data(), groups_.size(), out);
#endif
  uint32_t* const end = out + area_.w;
  for (const Span& s : spans_) {
    if (s.count == 0) {
      *out++ = mixAt(s);
    } else if (s.count <= 8 && end - out >= 8) {
      // Eight at once, whatever the count: the spans after it write over the rest.
      Pixels8 run = Pixels8{} + line[s.first];
      std::memcpy(out, &run, sizeof run);
      out += s.count;
    } else {
      out = std::fill_n(out, s.count, line[s.first]);
    }
  }
}

template <typename Source>
void SharpScaler::MakeRow(Source& source, int row, uint32_t* out) const {
  if (area_.w == kWidth) return source.LineInto(row, out);
  const uint32_t* line = source.Line(row);
  Widen(
      line, [line](const Span& s) { return Mix(line[s.first], line[s.second], s.weight); }, out);
}

template <typename Source>
Rows SharpScaler::DrawLines(Source& source, Rows band, uint32_t* dst, int pitch) {
  const int w = area_.w;
  // The output rows made in this draw of the last two source rows, by parity: a blend
  // needs two neighbours, which differ in it.
  struct Made {
    int row;
    const uint32_t* at;
  };
  std::array<Made, 2> made{{{-1, nullptr}, {-1, nullptr}}};
  auto madeOf = [&made](int row) {
    const Made& m = made[size_t(row & 1)];
    return m.row == row ? m.at : nullptr;
  };
  auto make = [&](int row, uint32_t* out) {
    MakeRow(source, row, out);
    made[size_t(row & 1)] = Made{row, out};
    return static_cast<const uint32_t*>(out);
  };
  auto spare = [this, w](int row) { return scratch_.data() + size_t(row & 1) * size_t(w); };
  int ahead = -1;  // a row already made for the blend above it
  for (int y = band.first; y < band.last; ++y) {
    uint32_t* out = dst + int64_t(area_.y + y) * pitch + area_.x;
    const Row& r = rows_[size_t(y)];
    if (y == ahead) continue;
    if (y > band.first && r == rows_[size_t(y - 1)]) {
      CopyRow(out - pitch, out, w);
      continue;
    }
    if (r.weight == 0) {
      if (const uint32_t* m = madeOf(r.first))
        CopyRow(m, out, w);
      else
        make(r.first, out);
      continue;
    }
    if (blendAtSource_) {
      // Blended at the source's width, then widened, which is exact because widening
      // repeats pixels (and these widths mix no columns).
      // At the source's own width a row made already is its source line in colour.
      const bool asWide = area_.w == kWidth;
      auto lineOf = [&](int row) {
        const uint32_t* m = asWide ? madeOf(row) : nullptr;
        return m ? m : source.Line(row);
      };
      const uint32_t* top = lineOf(r.first);
      const uint32_t* bottom = lineOf(r.second);
      if (asWide) {
        BlendRows(top, bottom, r.weight, out, kWidth, wide_);
        continue;
      }
#if defined(__x86_64__)
      if (wide_ && RepeatWideFor(factors_.x, top, bottom, r.weight, out)) continue;
#endif
      const auto weight = uint32_t(r.weight);
      BlendRows(top, bottom, r.weight, blended_.data(), kWidth, wide_);
      Widen(
          blended_.data(),
          [top, bottom, weight](const Span& s) {
            return Mix(Mix(top[s.first], top[s.second], s.weight),
                       Mix(bottom[s.first], bottom[s.second], s.weight), weight);
          },
          out);
      continue;
    }
    // The two rows it lies between, made once each, blended: the same as mixing the four
    // pixels around an edge pixel, as those rows hold the columns' mixes already.
    const uint32_t* top = madeOf(r.first);
    if (!top) top = make(r.first, spare(r.first));
    const uint32_t* bottom = madeOf(r.second);
    if (!bottom) {
      const Row& below = rows_[size_t(std::min(y + 1, area_.h - 1))];
      if (y + 1 < band.last && below.first == r.second && below.weight == 0) {
        ahead = y + 1;
        bottom = make(r.second, out + pitch);
      } else {
        bottom = make(r.second, spare(r.second));
      }
    }
    BlendRows(top, bottom, r.weight, out, w, wide_);
  }
  return band;
}

Rows SharpScaler::Draw(const uint8_t* pixels, const Colours& colours, Rows source, uint32_t* dst,
                       int pitch) {
  Indexed indexed{pixels, colours, lines_};
#if defined(__x86_64__)
  ChannelTables tables;
  if (bytePermutes_) {
    // At the picture's own width, colours of one alpha (as those from the DAC are) are drawn
    // by DrawOwnWidth; others as at other widths.
    const int alpha = area_.w == kWidth ? CommonAlpha(colours) : -1;
    SplitColours(colours, tables, alpha >= 0 ? kBias : 0);
    if (alpha >= 0) {
      const Rows band = OutputRows(source);
      DrawOwnWidth(pixels, tables, alpha, rows_, band, dst + int64_t(area_.y) * pitch + area_.x,
                   pitch);
      return band;
    }
    indexed.tables = &tables;
  }
#endif
  return DrawLines(indexed, OutputRows(source), dst, pitch);
}

Rows SharpScaler::Draw(const uint32_t* picture, Rows source, uint32_t* dst, int pitch) {
  Picture whole{picture};
  return DrawLines(whole, OutputRows(source), dst, pitch);
}

void SharpScale(const uint32_t* picture, const Rect& area, const Factors& factors, uint32_t* dst,
                int pitch) {
  SharpScaler(area, factors).Draw(picture, Rows{0, kHeight}, dst, pitch);
}

void SharpScale(const uint32_t* picture, int width, int height, const Rect& area,
                const Factors& factors, uint32_t* dst, int pitch) {
  std::vector<Tap> columns;
  columns.reserve(size_t(area.w));
  for (int x = 0; x < area.w; ++x) columns.push_back(TapOf(x, area.w, width, factors.x));
  // Two source rows widened, each kept while the output rows between them need it.
  std::array<std::vector<uint32_t>, 2> lines{std::vector<uint32_t>(size_t(area.w)),
                                             std::vector<uint32_t>(size_t(area.w))};
  std::array<int, 2> made{-1, -1};
  auto line = [&](int row) -> const uint32_t* {
    std::vector<uint32_t>& out = lines[size_t(row & 1)];
    if (made[size_t(row & 1)] != row) {
      const uint32_t* in = picture + int64_t(row) * width;
      for (size_t x = 0; x < columns.size(); ++x)
        out[x] = Mix(in[columns[x].first], in[columns[x].second], uint32_t(columns[x].weight));
      made[size_t(row & 1)] = row;
    }
    return out.data();
  };
  for (int y = 0; y < area.h; ++y) {
    const Tap r = TapOf(y, area.h, height, factors.y);
    const uint32_t* top = line(r.first);
    const uint32_t* bottom = line(r.second);
    uint32_t* out = dst + int64_t(area.y + y) * pitch + area.x;
    for (int x = 0; x < area.w; ++x) out[x] = Mix(top[x], bottom[x], uint32_t(r.weight));
  }
}

Rows FrameChanges::Update(const uint8_t* pixels, const uint8_t* dac) {
  Rows changed{0, kHeight};
  if (known_ && std::memcmp(dac, dac_.data(), dac_.size()) == 0) {
    auto same = [&](int row) {
      size_t at = size_t(row) * kWidth;
      return std::memcmp(pixels + at, pixels_.data() + at, kWidth) == 0;
    };
    while (changed.first < kHeight && same(changed.first)) ++changed.first;
    if (changed.first == kHeight) return Rows{0, 0};
    while (same(changed.last - 1)) --changed.last;
  } else {
    std::memcpy(dac_.data(), dac, dac_.size());
  }
  size_t from = size_t(changed.first) * kWidth, to = size_t(changed.last) * kWidth;
  std::memcpy(pixels_.data() + from, pixels + from, to - from);
  known_ = true;
  return changed;
}

int ComfortableScale(int width, int height) {
  // Room for the window's frame and title bar.
  return std::max(1, std::min((width - 32) / kWidth, (height - 64) / pc::kShownHeight));
}

}  // namespace host
