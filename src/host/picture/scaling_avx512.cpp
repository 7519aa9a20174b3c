// The colour table's and the sharp scaler's AVX-512 code with byte permutes: 64 indices
// looked up at once (see vector_paths.h).
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "host/picture/vector_paths.h"
#include "pc/host.h"

namespace host {

namespace {

#define TALUX_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

constexpr int kWidth = pc::kFrameWidth;

void CopyRow(const uint32_t* from, uint32_t* to, int count) {
  std::memcpy(to, from, size_t(count) * sizeof(uint32_t));
}

// ColoursOf sixteen entries at a time, in byte permutes.
TALUX_VBMI void ColoursOfWide(const uint8_t* dac, Colours& colours) {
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

// The blue, green and red bytes of a source row, each 64 in kTransposed's order, biased by
// kOwnWidthBias.
struct Planes {
  alignas(64) std::array<std::array<uint8_t, kWidth>, 3> bytes;
};

TALUX_VBMI inline __m512i At(const Planes& planes, size_t channel, int x) {
  return _mm512_load_si512(planes.bytes[channel].data() + x);
}

// An output row of two source rows' biased channels mixed, weight 256ths of b, as Mix does
// (opaque).
TALUX_VBMI inline void BlendPlanes(const Planes& a, const Planes& b, int weight, uint32_t* to) {
  const __m512i high = _mm512_set1_epi16(short(0xFF00)), unbias = _mm512_set1_epi16(short(0x8080));
  const __m512i opaque = _mm512_set1_epi16(short(0xFF80));  // unbiases red, alpha 255
  // Mix's sum per channel, less 32768, from the byte pairs (signed by the bias) times
  // (256 - w, w) unsigned: no lane overflows, and the sum's top byte is the channel's
  // with its top bit flipped. For pixels 0-7 (h 0) or 8-15 of each 128-bit lane.
  const __m512i weights = _mm512_set1_epi16(short((256 - weight) | weight << 8));
#pragma GCC unroll 5
  for (int x = 0; x < kWidth; x += 64) {
    auto sums = [&](size_t c, int h) TALUX_VBMI {
      const __m512i top = At(a, c, x), bottom = At(b, c, x);
      return _mm512_maddubs_epi16(
          weights, h == 0 ? _mm512_unpacklo_epi8(top, bottom) : _mm512_unpackhi_epi8(top, bottom));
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

// The rows of band at the picture's own width, for colours that all have the alpha
// opaqueness, split with kOwnWidthBias; out is the area's first pixel. The colour tables stay in
// registers. A source row that a blend needs is kept a channel at a time (the last two, by parity:
// a blend's two rows differ in it), so each source row is looked up once a draw, and a blend mixes
// the channels before they are interleaved into pixels, as Mix does (opaque).
TALUX_VBMI void DrawOwnWidth(const uint8_t* pixels, const ChannelTables& tables, int opaqueness,
                             const SharpScaler::Row* rows, Rows band, uint32_t* out, int pitch) {
  __m512i parts[3][4];
  LoadChannels(tables, parts);
  const __m512i bias = _mm512_set1_epi8(char(kOwnWidthBias)),
                alpha = _mm512_set1_epi8(char(opaqueness));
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
    BlendPlanes(line(r.first), line(r.second), r.weight, to);
  }
}

}  // namespace

void AddAvx512(VectorPaths& paths) {
  paths.coloursOf = ColoursOfWide;
  paths.splitColours = SplitColours;
  paths.commonAlpha = CommonAlpha;
  paths.lookUp = LookUpWide;
  paths.drawOwnWidth = DrawOwnWidth;
}

}  // namespace host
