#include "host/capture/ffv1.h"

#include <algorithm>
#include <array>

namespace host::ffv1 {

namespace {

// The range coder's default state transition (RFC 9043, 3.8.1.6).
constexpr std::array<uint8_t, 256> kOneState = {
    0,   0,   0,   0,   0,   0,   0,   0,   20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,
    31,  32,  33,  34,  35,  36,  37,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,
    49,  50,  51,  52,  53,  54,  55,  56,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,
    67,  68,  69,  70,  71,  72,  73,  74,  75,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,
    85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  94,  95,  96,  97,  98,  99,  100, 101, 102,
    103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 114, 115, 116, 117, 118, 119, 120,
    121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 133, 134, 135, 136, 137, 138,
    139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 152, 153, 154, 155, 156,
    157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 171, 172, 173, 174,
    175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 190, 191, 192,
    194, 194, 195, 196, 197, 198, 199, 200, 201, 202, 202, 204, 205, 206, 207, 208, 209, 209, 210,
    211, 212, 213, 215, 215, 216, 217, 218, 219, 220, 220, 222, 223, 224, 225, 226, 227, 227, 229,
    229, 230, 231, 232, 234, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247,
    248, 248, 0,   0,   0,   0,   0,   0,   0};

constexpr std::array<uint8_t, 256> kZeroState = [] {
  std::array<uint8_t, 256> zero{};
  for (int i = 1; i < 256; ++i) zero[size_t(i)] = uint8_t(256 - kOneState[size_t(256 - i)]);
  return zero;
}();

constexpr int kContextSize = 32;
using States = std::array<uint8_t, kContextSize>;
States FreshStates() {
  States s;
  s.fill(128);
  return s;
}

// Binary decisions into bytes, the decoder's interval kept as a 16-bit window with the carry
// into bytes already written held back.
class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}

  void Put(uint8_t& state, bool bit) {
    const uint32_t part = range_ * state >> 8;
    if (bit) {
      low_ += range_ - part;
      range_ = part;
      state = kOneState[state];
    } else {
      range_ -= part;
      state = kZeroState[state];
    }
    Renormalise();
  }

  // A number by its exponent and mantissa (RFC 9043, 3.8.1.2).
  void Symbol(uint8_t* state, int v, bool isSigned) {
    Put(state[0], v == 0);
    if (v == 0) return;
    const int a = v < 0 ? -v : v;
    int e = 0;
    while ((a >> (e + 1)) != 0) ++e;
    for (int i = 0; i < e; ++i) Put(state[1 + std::min(i, 9)], true);
    Put(state[1 + std::min(e, 9)], false);
    for (int i = e - 1; i >= 0; --i) Put(state[22 + std::min(i, 9)], (a >> i) & 1);
    if (isSigned) Put(state[11 + std::min(e, 10)], v < 0);
  }
  void Symbol(States& state, int v) { Symbol(state.data(), v, false); }

  // Closed: the bytes up to here decode whatever follows them.
  void Terminate() {
    range_ = 0xFF;
    low_ += 0xFF;
    Renormalise();
    range_ = 0xFF;
    Renormalise();
  }

 private:
  void Renormalise() {
    while (range_ < 0x100) {
      if (held_ < 0) {
        held_ = int(low_ >> 8);
      } else if (low_ <= 0xFF00) {
        out_.push_back(uint8_t(held_));
        out_.insert(out_.end(), size_t(pending_), 0xFF);
        pending_ = 0;
        held_ = int(low_ >> 8);
      } else if (low_ >= 0x10000) {
        out_.push_back(uint8_t(held_ + 1));
        out_.insert(out_.end(), size_t(pending_), 0x00);
        pending_ = 0;
        held_ = int(low_ >> 8) - 0x100;
      } else {
        ++pending_;
      }
      low_ = (low_ & 0xFF) << 8;
      range_ <<= 8;
    }
  }

  std::vector<uint8_t>& out_;
  uint32_t low_ = 0, range_ = 0xFF00;
  int held_ = -1, pending_ = 0;
};

// Bits, most significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(int count, uint32_t bits) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = acc_ << 1 | (bits >> i & 1);
      if (++filled_ == 8) {
        out_.push_back(uint8_t(acc_));
        acc_ = 0;
        filled_ = 0;
      }
    }
  }
  void Zeros(int count) {
    for (int i = 0; i < count; ++i) Put(1, 0);
  }
  // Padding to a whole byte with zeros.
  void Flush() {
    if (filled_) Put(8 - filled_, 0);
  }

 private:
  std::vector<uint8_t>& out_;
  uint32_t acc_ = 0;
  int filled_ = 0;
};

// CRC-32 of the IEEE polynomial from 0, most significant bit first, as FFV1 checks it: the
// remainder, appended big-endian, makes that of the whole 0.
uint32_t Crc(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int b = 0; b < 8; ++b) c = c & 0x80000000u ? c << 1 ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = crc << 8 ^ table[(crc >> 24 ^ data[i]) & 0xFF];
  return crc;
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// The quantisation of sample differences into contexts: the first three of the five
// differences in steps 0, 1, 2-3, 4-7, 8-15, 16-31 and 32 on, the last two not at all.
constexpr int kRuns[] = {1, 1, 2, 4, 8, 16, 96};
constexpr int kSteps = int(std::size(kRuns));  // 7 a side
constexpr int kLevels = 2 * kSteps - 1;        // 13
constexpr int kContexts = (kLevels * kLevels * kLevels + 1) / 2;

struct Quant {
  std::array<std::array<int16_t, 256>, 3> table;
  Quant() {
    int scale = 1;
    for (auto& t : table) {
      int k = 0;
      for (int v = 0; v < kSteps; ++v)
        for (int n = 0; n < kRuns[v]; ++n) t[size_t(k++)] = int16_t(scale * v);
      for (k = 1; k < 128; ++k) t[size_t(256 - k)] = int16_t(-t[size_t(k)]);
      t[128] = int16_t(-t[127]);
      scale *= kLevels;
    }
  }
};
const Quant& Quantisation() {
  static const Quant q;
  return q;
}

// The run lengths' bits by run index (RFC 9043, 3.8.2.2.1).
constexpr int kLog2Run[41] = {0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,
                              3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  9,  10, 11,
                              12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

// The coded samples have 9 bits: the difference is kept to its 9 low bits, signed.
constexpr int kBits = 9;
int Fold(int v) { return ((v + 256) & 511) - 256; }

struct VlcState {
  int drift = 0, errorSum = 4, bias = 0, count = 1;
};

// A sample difference in the state's Golomb-Rice code (RFC 9043, 3.8.2.3), the state then
// moved on as the decoder moves it.
void PutDifference(BitWriter& bits, VlcState& s, int difference) {
  int k = 0;
  for (int i = s.count; i < s.errorSum; i += i) ++k;
  const int v = Fold(difference - s.bias);
  const int raw = 2 * s.drift < -s.count ? -1 - v : v;
  const uint32_t u = raw >= 0 ? uint32_t(2 * raw) : uint32_t(-2 * raw - 1);
  if ((u >> k) < 12) {
    bits.Zeros(int(u >> k));
    bits.Put(1, 1);
    if (k) bits.Put(k, u & ((1u << k) - 1));
  } else {
    // The escape: twelve zeros, then the value less 11 in full.
    bits.Zeros(12);
    bits.Put(kBits, u - 11);
  }
  s.errorSum += v < 0 ? -v : v;
  s.drift += v;
  if (s.count == 128) {
    s.count >>= 1;
    s.drift >>= 1;
    s.errorSum >>= 1;
  }
  ++s.count;
  if (s.drift <= -s.count) {
    s.bias = std::max(s.bias - 1, -128);
    s.drift = std::max(s.drift + s.count, -s.count + 1);
  } else if (s.drift > 0) {
    s.bias = std::min(s.bias + 1, 127);
    s.drift = std::min(s.drift - s.count, 0);
  }
}

int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// One slice's lines, each of its three planes in turn (Y, Cb, Cr), with the two lines
// above kept, and a column to the left and one to the right for the borders.
class SliceCoder {
 public:
  SliceCoder(int width) : width_(width) {
    for (auto& plane : lines_)
      for (auto& line : plane) line.assign(size_t(width) + 2, 0);
  }

  void Line(const uint32_t* pixels, BitWriter& bits) {
    for (auto& plane : lines_) std::rotate(plane.begin(), plane.begin() + 1, plane.end());
    // The reversible colour transform, chroma kept positive.
    for (int x = 0; x < width_; ++x) {
      const uint32_t p = pixels[x];
      const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
      const int cb = b - g, cr = r - g;
      lines_[0][2][size_t(x) + 1] = g + ((cb + cr) >> 2);
      lines_[1][2][size_t(x) + 1] = cb + 256;
      lines_[2][2][size_t(x) + 1] = cr + 256;
    }
    for (int p = 0; p < 3; ++p) Plane(p, bits);
  }

 private:
  // The line of plane p, as Line's last row of lines_[p].
  void Plane(int p, BitWriter& bits) {
    std::vector<int>& cur = lines_[size_t(p)][2];
    std::vector<int>& top = lines_[size_t(p)][1];
    // The borders: left of a line the first sample of the line above, right of the line
    // above its last sample.
    cur[0] = top[1];
    top[size_t(width_) + 1] = top[size_t(width_)];
    const Quant& q = Quantisation();
    auto& vlc = states_[p == 0 ? 0 : 1];
    bool run = false;
    int runCount = 0;
    auto putRun = [&](bool ended) {
      while (runCount >= 1 << kLog2Run[runIndex_]) {
        runCount -= 1 << kLog2Run[runIndex_];
        ++runIndex_;
        bits.Put(1, 1);
      }
      if (ended) {
        bits.Put(1, 0);
        if (kLog2Run[runIndex_]) bits.Put(kLog2Run[runIndex_], uint32_t(runCount));
        if (runIndex_) --runIndex_;
      } else if (runCount) {
        bits.Put(1, 1);  // the last run, cut short by the line's end
      }
      runCount = 0;
    };
    for (int x = 1; x <= width_; ++x) {
      const int l = cur[size_t(x) - 1], t = top[size_t(x)], tl = top[size_t(x) - 1],
                tr = top[size_t(x) + 1];
      int context = q.table[0][size_t((l - tl) & 0xFF)] + q.table[1][size_t((tl - t) & 0xFF)] +
                    q.table[2][size_t((t - tr) & 0xFF)];
      int difference = cur[size_t(x)] - Median(l, t, l + t - tl);
      if (context < 0) {
        context = -context;
        difference = -difference;
      }
      difference = Fold(difference);
      if (!run && context == 0) run = true;
      if (run) {
        if (difference == 0) {
          ++runCount;
          continue;
        }
        putRun(true);
        run = false;
        PutDifference(bits, vlc[size_t(context)], difference > 0 ? difference - 1 : difference);
      } else {
        PutDifference(bits, vlc[size_t(context)], difference);
      }
    }
    if (run) putRun(false);
  }

  int width_;
  // [plane][row]: the line two above, the line above, this line; column 0 the left border.
  std::array<std::array<std::vector<int>, 3>, 3> lines_;
  std::array<std::vector<VlcState>, 2> states_{std::vector<VlcState>(kContexts),
                                               std::vector<VlcState>(kContexts)};
  int runIndex_ = 0;
};

}  // namespace

std::vector<uint8_t> ConfigurationRecord(const Config& config) {
  std::vector<uint8_t> out;
  RangeEncoder c(out);
  States s = FreshStates();
  c.Symbol(s, 3);      // version
  c.Symbol(s, 4);      // micro_version: the first stable one
  c.Symbol(s, 0);      // coder_type: Golomb-Rice
  c.Symbol(s, 1);      // colorspace_type: RGB, JPEG2000-RCT
  c.Symbol(s, 8);      // bits_per_raw_sample
  c.Put(s[0], true);   // chroma_planes
  c.Symbol(s, 0);      // log2_h_chroma_subsample
  c.Symbol(s, 0);      // log2_v_chroma_subsample
  c.Put(s[0], false);  // extra_plane
  c.Symbol(s, config.slicesAcross - 1);
  c.Symbol(s, config.slicesDown - 1);
  c.Symbol(s, 1);  // quant_table_set_count
  for (int j = 0; j < 5; ++j) {
    States table = FreshStates();
    if (j < 3)
      for (int run : kRuns) c.Symbol(table, run - 1);
    else
      c.Symbol(table, 127);
  }
  c.Put(s[0], false);  // states_coded
  c.Symbol(s, 1);      // ec: a CRC on every slice
  c.Symbol(s, 1);      // intra
  c.Terminate();
  AppendBigEndian(out, Crc(out.data(), out.size()), 4);
  return out;
}

void EncodeFrame(const Config& config, const uint32_t* pixels, int pitch,
                 std::vector<uint8_t>& out) {
  const int nh = config.slicesAcross, nv = config.slicesDown;
  for (int sy = 0; sy < nv; ++sy)
    for (int sx = 0; sx < nh; ++sx) {
      const size_t start = out.size();
      const int x0 = sx * config.width / nh, x1 = (sx + 1) * config.width / nh;
      const int y0 = sy * config.height / nv, y1 = (sy + 1) * config.height / nv;
      {
        RangeEncoder c(out);
        if (sx == 0 && sy == 0) {
          uint8_t key = 128;
          c.Put(key, true);
        }
        States s = FreshStates();
        c.Symbol(s, sx);
        c.Symbol(s, sy);
        c.Symbol(s, 0);  // slice_width - 1
        c.Symbol(s, 0);  // slice_height - 1
        c.Symbol(s, 0);  // quant_table_set_index for Y
        c.Symbol(s, 0);  // and for Cb and Cr
        c.Symbol(s, 3);  // progressive
        c.Symbol(s, config.sarNum);
        c.Symbol(s, config.sarDen);
        // The sentinel before the Golomb-Rice part.
        uint8_t sentinel = 129;
        c.Put(sentinel, false);
        c.Terminate();
      }
      BitWriter bits(out);
      SliceCoder coder(x1 - x0);
      for (int y = y0; y < y1; ++y) coder.Line(pixels + int64_t(y) * pitch + x0, bits);
      bits.Flush();
      AppendBigEndian(out, uint32_t(out.size() - start), 3);
      out.push_back(0);  // error_status
      AppendBigEndian(out, Crc(out.data() + start, out.size() - start), 4);
    }
}

}  // namespace host::ffv1
