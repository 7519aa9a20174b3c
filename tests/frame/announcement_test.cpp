// The announcement and the rolling waves on the headless machine.
#include "frame/announcement.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "effects/floor.h"
#include "effects/text.h"
#include "frame/frame.h"
#include "frame/opening.h"
#include "gfx/palette.h"
#include "pc/keyboard.h"
#include "scene_helpers.h"

using namespace scenes;

namespace {

bool IsBlack(const std::array<uint8_t, 768>& dac) {
  return std::all_of(dac.begin(), dac.end(), [](uint8_t c) { return c == 0; });
}

// The first frame from `from` on whose colour table is all black, 0 if none.
uint32_t FirstBlack(const testkit::CapturingHost& host, uint32_t from) {
  for (const testkit::Frame& f : host.frames)
    if (f.number >= from && IsBlack(f.dac)) return f.number;
  return 0;
}

Picture Rolled(const Picture& page, int by) {
  Picture out(page.size());
  for (int r = 0; r < 200; ++r)
    std::copy_n(page.begin() + 320 * ((r + by) % 200), 320, out.begin() + 320 * r);
  return out;
}

}  // namespace

TEST(Announcement, ShowsTheTextInTheKeptColoursWhileTheFloorIsBuilt) {
  struct Case {
    const char* what;
    bool keyDuringTheFade;
  };
  for (const Case& c : {Case{"no key", false}, Case{"a key during the fade", true}}) {
    SCOPED_TRACE(c.what);
    testkit::TestMachine tm;
    frame::Startup();
    const uint32_t start = tm.host().framesShown;
    // A picture left on page 2 that the clearing must remove.
    std::memset(gfx::PagePixels(2), 77, pc::kFrameBytes);
    gfx::Palette before;
    gfx::ReadPalette(before);
    if (c.keyDuringTheFade) {
      tm.host().keep = [&](uint32_t n) {
        if (n == start + 10) tm.machine().GetKeyboard().Push(0x1E61);
        return true;
      };
    }
    EXPECT_EQ(frame::Announcement(), c.keyDuringTheFade) << "one key test, at the end";
    EXPECT_EQ(frame::ScratchPalette, before);

    const Picture black(pc::kFrameBytes, 0);
    const Picture text = Render(black, [] {
      effects::DrawBigText(40, 50, "PREPARE FOR ", 0);
      effects::DrawBigText(40, 80, "UNFORGETTABLE ", 0);
      effects::DrawBigText(40, 110, "   EXPERIENCE", 0);
    });
    const uint32_t faded = FirstBlack(tm.host(), start);
    ASSERT_NE(faded, 0u);
    const uint32_t shown = FirstShowing(tm.host(), faded, text);
    ASSERT_NE(shown, 0u) << "the text appears after the fade";
    // From its first frame on: the text in the colours kept before the fade, for as long
    // as the 200 floor steps take.
    for (uint32_t n = shown; n <= tm.host().framesShown; ++n) {
      const testkit::Frame& f = Shown(tm.host(), n);
      ASSERT_TRUE(f.pixels == text) << n;
      ASSERT_TRUE(std::equal(f.dac.begin(), f.dac.end(), before.begin())) << n;
    }
    const uint32_t textFrames = tm.host().framesShown - shown + 1;
    EXPECT_GE(textFrames, 20u);
    EXPECT_LE(textFrames, 24u);

    // The floor: 200 steps from phase 0 end at phase 40; dashes of base 0 carry 0..10.
    EXPECT_EQ(effects::FloorPhase, 40);
    const Picture floor = PageCopy(2);
    EXPECT_TRUE(std::all_of(floor.begin(), floor.end(), [](uint8_t p) { return p <= 10; }));
    EXPECT_GT(std::count_if(floor.begin(), floor.end(), [](uint8_t p) { return p != 0; }), 10000);
    EXPECT_PICTURE(PageCopy(1), text);
    EXPECT_EQ(gfx::ActivePage, 1);
  }
}

TEST(RollingWaves, RollsAFullHeightUpAndBackTwoRetracesAPass) {
  testkit::TestMachine tm;
  frame::Startup();
  ASSERT_FALSE(frame::Announcement());
  const Picture floor = PageCopy(2);
  const uint32_t start = tm.host().framesShown;
  ASSERT_FALSE(frame::RollingWaves());
  const Picture waves = PageCopy(1);
  EXPECT_PICTURE(PageCopy(2), floor);

  // After the fade the gradient comes in with the first pass.
  const uint32_t faded = FirstBlack(tm.host(), start);
  ASSERT_NE(faded, 0u);
  uint32_t lit = faded;
  while (lit <= tm.host().framesShown && IsBlack(Shown(tm.host(), lit).dac)) ++lit;
  // 401 passes of two retraces each, the last ending the scene.
  const uint32_t passFrames = tm.host().framesShown - lit + 1;
  ASSERT_GE(passFrames, 802u);
  ASSERT_LE(passFrames, 803u);
  const uint32_t first = tm.host().framesShown - 801;
  for (int pass = 1; pass <= 401; ++pass) {
    const int roll = pass <= 201 ? pass - 1 : 401 - pass;
    const Picture expected = Rolled(waves, roll);
    for (uint32_t k = 0; k < 2; ++k) {
      const testkit::Frame& f = Shown(tm.host(), first + uint32_t(2 * (pass - 1)) + k);
      ASSERT_TRUE(f.pixels == expected) << "pass " << pass << ", retrace " << k + 1 << ": "
                                        << FirstDifference(f.pixels, expected);
      // The gradient itself wraps onto entry 0; from the first rotation on it is black.
      if (pass > 1 || k > 0) {
        ASSERT_EQ(f.dac[0] + f.dac[1] + f.dac[2], 0) << "entry 0, pass " << pass;
      }
    }
    // The colours move on between the two retraces of a pass.
    EXPECT_NE(Shown(tm.host(), first + uint32_t(2 * (pass - 1))).dac,
              Shown(tm.host(), first + uint32_t(2 * (pass - 1)) + 1).dac);
    if (pass == 1 || pass == 201 || pass == 401) {
      EXPECT_PICTURE(expected, waves);
    }
  }
}
