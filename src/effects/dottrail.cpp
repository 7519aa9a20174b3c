#include "effects/dottrail.h"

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

// Sums are 16-bit, as the index arithmetic of the trail is.
inline uint8_t From1100(uint16_t j, uint16_t times, uint16_t phase) {
  return Wave1100[uint16_t(times * j + phase) % 1100];
}
inline uint8_t From1200(uint16_t j, uint16_t times, uint16_t phase) {
  return Wave1200[uint16_t(times * j + phase) % 1200];
}

uint32_t DotOffset(uint16_t j, const Phases& p) {
  uint32_t row = uint32_t(From1200(j, 3, p.p4)) + From1100(j, 5, p.p3);
  uint32_t column = uint32_t(From1100(j, 3, p.p1)) + From1200(j, 4, p.p2) + 60;
  return 320 * row + column;
}

void Write(uint8_t* display, uint32_t offset, uint8_t colour) {
  if (display && offset < gfx::kPageBytes) display[offset] = colour;
}

}  // namespace

void DotTrail(int16_t n, int16_t limit) {
  gfx::Palette colours;
  for (int e = 0; e < 256; ++e)
    gfx::GetDacEntry(uint8_t(e), colours[size_t(3 * e)], colours[size_t(3 * e + 1)],
                     colours[size_t(3 * e + 2)]);
  Phases now{100, 800, 300, 700};
  int32_t frame = 1;
  for (;;) {
    gfx::WaitRetrace();
    uint8_t* display = gfx::PagePixels(0);
    const Phases next{uint16_t(now.p1 + 4), uint16_t(now.p2 + 2), uint16_t(now.p3 + 2),
                      uint16_t(now.p4 + 3)};
    uint32_t written = 0;
    for (int32_t j = 0; j <= n; ++j) {
      Write(display, DotOffset(uint16_t(j), now), 0);
      Write(display, DotOffset(uint16_t(j), next), uint8_t(j % 127 + 1));
      written += 2;
    }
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
