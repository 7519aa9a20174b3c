#include "effects/dottrail.h"

#include <algorithm>
#include <cstddef>

#include "effects/floor.h"
#include "gfx/graphics.h"
#include "gfx/palette.h"
#include "pc/clock.h"
#include "pc/program.h"

namespace effects {

std::array<uint8_t, 1101> Wave1100{};
std::array<uint8_t, 1201> Wave1200{};

namespace {

const bool registered = pc::AtPowerOn([] {
  Wave1100 = {};
  Wave1200 = {};
});

constexpr int32_t kFadeFrom = 1430;
constexpr int32_t kLastFrame = 1500;

struct Phases {
  uint16_t p1, p2, p3, p4;
};

// One wave index of the trail, uint16(times * j + phase) % Size, stepped through j = 0, 1,
// 2... without a division: the 16-bit sum wraps as the index arithmetic of the trail does.
template <size_t Size>
class WaveIndex {
 public:
  WaveIndex(uint16_t times, uint16_t phase)
      : times_(times), sum_(phase), index_(uint16_t(phase % Size)) {}
  uint16_t operator*() const { return index_; }
  void Next() {
    const uint16_t sum = uint16_t(sum_ + times_);
    if (sum < sum_) {
      index_ = uint16_t(sum % Size);
    } else {
      index_ = uint16_t(index_ + times_);
      if (index_ >= Size) index_ = uint16_t(index_ - Size);
    }
    sum_ = sum;
  }

 private:
  static_assert(Size < 0x8000);
  uint16_t times_, sum_, index_;
};

// The four waves of one frame's positions, dot j at row Wave1200[3j + p4] + Wave1100[5j + p3]
// and column Wave1100[3j + p1] + Wave1200[4j + p2] + 60.
class DotWalk {
 public:
  explicit DotWalk(const Phases& p) : a_(3, p.p1), b_(4, p.p2), c_(5, p.p3), d_(3, p.p4) {}
  uint32_t Offset() const {
    const uint32_t row = uint32_t(Wave1200[*d_]) + Wave1100[*c_];
    const uint32_t column = uint32_t(Wave1100[*a_]) + Wave1200[*b_] + 60;
    return 320 * row + column;
  }
  void Next() {
    a_.Next();
    b_.Next();
    c_.Next();
    d_.Next();
  }

 private:
  WaveIndex<1100> a_;
  WaveIndex<1200> b_;
  WaveIndex<1100> c_;
  WaveIndex<1200> d_;
};

// Dot j of a frame, directly: the sums are 16-bit, as the index arithmetic of the trail is.
uint32_t DotOffset(uint16_t j, const Phases& p) {
  auto at = [j](uint16_t times, uint16_t phase, uint16_t size) {
    return size_t(uint16_t(times * j + phase) % size);
  };
  const uint32_t row = uint32_t(Wave1200[at(3, p.p4, 1200)]) + Wave1100[at(5, p.p3, 1100)];
  const uint32_t column = uint32_t(Wave1100[at(3, p.p1, 1100)]) + Wave1200[at(4, p.p2, 1200)] + 60;
  return 320 * row + column;
}

// Below this dot no index sum reaches 2^16 in two frames running (5j plus a phase below
// 1204), so a frame erases each such dot exactly where the frame before drew it.
constexpr int32_t kRemembered = 12800;
static_assert(5 * (kRemembered - 1) + 1203 < 0x10000);
// Where the last frame drew its dots. The tables stay as the prelude filled them while the
// trail runs.
std::array<uint32_t, kRemembered> drawnAt{};

void Write(uint8_t* display, uint32_t offset, uint8_t colour) {
  if (display && offset < pc::kFrameBytes) display[offset] = colour;
}

}  // namespace

void DotTrail(int16_t n, int16_t limit) {
  gfx::Palette colours;
  for (int e = 0; e < 256; ++e)
    gfx::GetDacEntry(uint8_t(e), colours[size_t(3 * e)], colours[size_t(3 * e + 1)],
                     colours[size_t(3 * e + 2)]);
  Phases now{100, 800, 300, 700};
  int32_t frame = 1;
  int32_t remembered = 0;  // dots of drawnAt the last frame drew
  for (;;) {
    gfx::WaitRetrace();
    uint8_t* display = gfx::PagePixels(0);
    const Phases next{uint16_t(now.p1 + 4), uint16_t(now.p2 + 2), uint16_t(now.p3 + 2),
                      uint16_t(now.p4 + 3)};
    uint32_t written = 0;
    DotWalk draw(next);
    for (int32_t j = 0; j <= n; ++j) {
      Write(display, j < remembered ? drawnAt[size_t(j)] : DotOffset(uint16_t(j), now), 0);
      const uint32_t at = draw.Offset();
      Write(display, at, uint8_t(j % 127 + 1));
      if (j < kRemembered) drawnAt[size_t(j)] = at;
      draw.Next();
      written += 2;
    }
    remembered = std::clamp(n + 1, 0, kRemembered);
    pc::ChargeDisplayWrite(written);
    now = {uint16_t(next.p1 % 1100), uint16_t(next.p2 % 1200), uint16_t(next.p3 % 1100),
           uint16_t(next.p4 % 1200)};
    ++frame;
    if (n < limit) n = int16_t(n + 2);
    if (frame > kFadeFrom) {
      DarkenPalette(colours);
      gfx::WritePalette(colours);
    }
    if (frame > kLastFrame) return;
    if (gfx::KeyPressed()) return;
  }
}

}  // namespace effects
