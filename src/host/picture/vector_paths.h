#pragma once
// The colour table's and the sharp scaler's inner loops in one processor's vector
// instructions. The portable code (scaling.cpp) runs everywhere; on x86-64, AVX2's
// (scaling_avx2.cpp) and AVX-512's (scaling_avx512.cpp) are compiled for their instructions
// whatever the build's target, and CMake builds them only there. BestPaths chooses once, at
// its first call, those the processor has. Each entry gives what the portable code in its
// place gives, bit for bit; a null entry leaves the work to that code.
#include <array>
#include <cstddef>
#include <cstdint>

#include "host/picture/picture.h"

namespace host {

// The colour table split by channel, for looking 64 indices up at once.
struct ChannelTables {
  alignas(64) std::array<std::array<uint8_t, 256>, 4> bytes;  // blue, green, red, alpha
};

// The bias the own-width draw has the colours split with: a channel's byte less 128 is then
// the signed byte its table holds.
inline constexpr uint8_t kOwnWidthBias = 0x80;

struct VectorPaths {
  // AVX2, eight pixels a step.
  // Mix over whole rows, as far as whole steps go; returns the pixels done.
  int (*blendRows)(const uint32_t* a, const uint32_t* b, int weight, uint32_t* out,
                   int count) = nullptr;
  // A row at factor times the width (2 to 6) from top, mixed first with bottom by weight
  // where bottom is not null; false for another factor.
  bool (*repeatRow)(int factor, const uint32_t* top, const uint32_t* bottom, int weight,
                    uint32_t* out) = nullptr;
  // Each group's eight pixels from line; null: the scaler makes no groups.
  void (*widenGroups)(const uint32_t* line, const SharpScaler::Group* groups, size_t count,
                      uint32_t* out) = nullptr;

  // AVX-512 with byte permutes, 16 colours or 64 pixels a step.
  void (*coloursOf)(const uint8_t* dac, Colours& colours) = nullptr;
  // The colours split by channel, each byte xor'd with bias.
  void (*splitColours)(const Colours& colours, ChannelTables& tables, uint8_t bias) = nullptr;
  // The alpha every one of colours has, or -1 if they differ.
  int (*commonAlpha)(const Colours& colours) = nullptr;
  // A source row's colours from tables split without a bias.
  void (*lookUp)(const uint8_t* from, const ChannelTables& tables, uint32_t* to) = nullptr;
  // The output rows of band at the picture's own width (rows: the scaler's, one an output
  // row), for colours that all have the alpha opaqueness, split with kOwnWidthBias; out is
  // the area's first pixel.
  void (*drawOwnWidth)(const uint8_t* pixels, const ChannelTables& tables, int opaqueness,
                       const SharpScaler::Row* rows, Rows band, uint32_t* out, int pitch) = nullptr;
};

// The portable code alone: every entry null.
const VectorPaths& PortablePaths();
// The best the processor has, chosen once.
const VectorPaths& BestPaths();

// One instruction set's entries, into paths (x86-64 only).
void AddAvx2(VectorPaths& paths);
void AddAvx512(VectorPaths& paths);

}  // namespace host
