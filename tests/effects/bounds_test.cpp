// Random coordinates thrown at every blitter and text routine: nothing is written outside
// the active page (the sanitizer build turns a stray write into a failure), the other pages
// stay as they were, and what clips keeps its pixels inside its own rectangle.
#include <functional>
#include <random>

#include "effects/blitters.h"
#include "effects/text.h"
#include "fixtures.h"

using namespace fx;

namespace {

// The generator is passed to draw so that a routine can vary its other arguments along with the
// position.
struct Routine {
  const char* what;
  std::function<void(int16_t x, int16_t y, std::mt19937& rng)> draw;
  int width, height;  // the rectangle it may write from (x, y); 0 when it does not clip itself
};

}  // namespace

TEST_F(Effects, RandomCoordinatesWriteNothingOutsideTheActivePage) {
  // Values 30..79 avoid 0 and both key colours, so drawn image pixels stand out on the cleared
  // page.
  auto solid = [](int c, int r) { return 30 + (c + r) % 50; };
  FillImage(assets::BannerImage, solid);
  FillImage(assets::NestImage, solid);
  FillImage(assets::NestFrontImage, solid);
  FillImage(assets::EggImage, solid);
  FillImage(assets::BrokenEggImage, solid);
  FillImage(assets::HenImage[1], solid);
  FillImage(assets::HenImage[2], solid);
  bigFont.fill(44);
  // As 37 is odd, any 256 consecutive bytes hold all 256 bit patterns.
  for (size_t i = 0; i < font.size(); ++i) font[i] = uint8_t(i * 37);

  using namespace effects;
  const Routine routines[] = {
      {"banner", [](int16_t x, int16_t y, std::mt19937&) { DrawBanner(x, y); }, 0, 0},
      {"nest", [](int16_t x, int16_t y, std::mt19937&) { DrawNest(x, y); }, 0, 0},
      {"nest front", [](int16_t x, int16_t y, std::mt19937&) { DrawNestFront(x, y); }, 45, 21},
      {"egg", [](int16_t x, int16_t y, std::mt19937&) { DrawEgg(x, y); }, 16, 19},
      {"broken egg", [](int16_t x, int16_t y, std::mt19937&) { DrawBrokenEgg(x, y); }, 29, 26},
      {"hen",
       [](int16_t x, int16_t y, std::mt19937& rng) {
         // Frames 0 and 3, which draw nothing, are mixed in with the two real ones.
         DrawHen(int16_t(rng() % 4), x, y, int16_t(rng() % 3));
       },
       0, 0},
      {"big text",
       [](int16_t x, int16_t y, std::mt19937& rng) {
         // The last argument runs from -2 to 11, so zero and negative values are tried too.
         DrawBigText(x, y, "AZ QW", int16_t(int(rng() % 14) - 2));
       },
       0, 0},
      {"font row",
       [](int16_t x, int16_t y, std::mt19937& rng) {
         // The third argument reaches 4199, past the 4096 bytes of the test font, and the last
         // runs from -2 to 17.
         DrawFontRow(x, y, uint16_t(rng() % 4200), uint8_t(rng()), uint8_t(rng()),
                     int16_t(int(rng() % 20) - 2));
       },
       8, 16},
      {"font text row",
       [](int16_t x, int16_t y, std::mt19937& rng) {
         DrawFontTextRow(x, y, "\x01\xFF ab", uint8_t(rng()), uint8_t(rng()),
                         int16_t(1 + rng() % 16));
       },
       9 * 5, 16},
  };
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> any(-32768, 32767), near(-400, 700);
  // Half the coordinates span the whole 16-bit range, where sums could overflow; the other half
  // stay near the screen, where partial clipping happens.
  auto coord = [&] { return int16_t(rng() % 2 ? any(rng) : near(rng)); };
  for (const Routine& routine : routines) {
    SCOPED_TRACE(routine.what);
    Fill(0, 1);
    Fill(2, 2);
    for (int i = 0; i < 400; ++i) {
      Fill(1, 0);
      const int16_t x = coord(), y = coord();
      routine.draw(x, y, rng);
      // Routines without a rectangle are held only to the page checks after the loop.
      if (routine.width == 0) continue;
      for (int py = 0; py < 200; ++py)
        for (int px = 0; px < 320; ++px)
          if (At(1, px, py) != 0) {
            // The sums are computed as int, so x + width does not wrap near 32767.
            ASSERT_TRUE(px >= x && px < x + routine.width && py >= y && py < y + routine.height)
                << "(" << px << ", " << py << ") written from (" << x << ", " << y << ")";
          }
    }
    // These pages are filled once before the 400 draws, so a stray write by any of them is still
    // visible here.
    EXPECT_EQ(Snapshot(0), PageBytes(pc::kFrameBytes, 1));
    EXPECT_EQ(Snapshot(2), PageBytes(pc::kFrameBytes, 2));
  }
}
