#include "host/picture/picture.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host/picture/vector_paths.h"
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

Colours ColoursOf(const uint8_t* dac) {
  Colours colours;
  if (const auto wide = BestPaths().coloursOf) {
    wide(dac, colours);
    return colours;
  }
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

// Mix over whole rows: as far as the paths' wide registers go, the rest four at a time in
// 16-bit lanes; the same result as Mix on each pixel, since opaque alpha stays 255.
void BlendRows(const uint32_t* a, const uint32_t* b, int weight, uint32_t* out, int count,
               const VectorPaths& paths) {
  int i = paths.blendRows ? paths.blendRows(a, b, weight, out, count) : 0;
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

}  // namespace

SharpScaler::SharpScaler(const Rect& area, const Factors& factors, Vectors vectors)
    : area_(area), factors_(factors),
      paths_(vectors == Vectors::kBest ? &BestPaths() : &PortablePaths()) {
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
  if (paths_->widenGroups && area.w >= 8) {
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
    if (tables) return lookUpWide(from, *tables, out);
    LookUp(from, colours, out);
  }
  const uint8_t* pixels;
  const Colours& colours;
  std::array<std::array<uint32_t, kWidth>, kLines>& lines;
  std::array<int, kLines> held{-1, -1, -1, -1};
  // The colours split for the paths' wide look-up, where the processor has it.
  const ChannelTables* tables = nullptr;
  void (*lookUpWide)(const uint8_t* from, const ChannelTables& tables, uint32_t* to) = nullptr;
};

template <typename MixAt>
void SharpScaler::Widen(const uint32_t* line, MixAt mixAt, uint32_t* out) const {
  if (paths_->repeatRow && blendAtSource_ && paths_->repeatRow(factors_.x, line, nullptr, 0, out))
    return;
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
  if (!groups_.empty()) return paths_->widenGroups(line, groups_.data(), groups_.size(), out);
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
        BlendRows(top, bottom, r.weight, out, kWidth, *paths_);
        continue;
      }
      if (paths_->repeatRow && paths_->repeatRow(factors_.x, top, bottom, r.weight, out)) continue;
      const auto weight = uint32_t(r.weight);
      BlendRows(top, bottom, r.weight, blended_.data(), kWidth, *paths_);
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
    BlendRows(top, bottom, r.weight, out, w, *paths_);
  }
  return band;
}

Rows SharpScaler::Draw(const uint8_t* pixels, const Colours& colours, Rows source, uint32_t* dst,
                       int pitch) {
  Indexed indexed{pixels, colours, lines_};
  ChannelTables tables;
  if (paths_->lookUp) {
    // At the picture's own width, colours of one alpha (as those from the DAC are) are drawn
    // by the paths' own-width draw; others as at other widths.
    const int alpha = area_.w == kWidth ? paths_->commonAlpha(colours) : -1;
    paths_->splitColours(colours, tables, alpha >= 0 ? kOwnWidthBias : 0);
    if (alpha >= 0) {
      const Rows band = OutputRows(source);
      paths_->drawOwnWidth(pixels, tables, alpha, rows_.data(), band,
                           dst + int64_t(area_.y) * pitch + area_.x, pitch);
      return band;
    }
    indexed.tables = &tables;
    indexed.lookUpWide = paths_->lookUp;
  }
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
