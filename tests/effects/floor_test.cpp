/*
 * Checks the floor animation, the palette pulse, the fade to black and the clearing of the pages
 * against values worked out by hand. The floor tests set the phase and colour base, run steps and
 * read rows back from page 2, where each step draws at the bottom and scrolls up. The palette
 * tests read the colour table back, and the fade is followed through its port accesses, because
 * its timing matters as much as its final colours. Phase, pulse step and colour table carry over
 * from call to call, so tests that need a certain start set it themselves.
 */
#include "effects/floor.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "gfx/palette.h"
#include "pc/clock.h"
#include "pc/machine.h"

using namespace fx;

namespace {

using Row = std::vector<uint8_t>;

Row RowOf(uint16_t page, int y) { return Row(Page(page) + 320 * y, Page(page) + 320 * (y + 1)); }

// A row of eleven-pixel runs of colours base..base+10, drawn in the order given, clipped.
Row Runs(std::initializer_list<int> starts, uint8_t base) {
  // Later runs overwrite earlier ones, so the order of the starts is part of the expected row: at
  // phase 0 the run from 145 comes after the one from 150 and covers pixels 150..155. Colours wrap
  // as bytes, so with base 250 the seventh pixel of a run is 0.
  Row row(320, 0);
  for (int start : starts)
    for (int k = 0; k < 11; ++k)
      if (start + k >= 0 && start + k < 320) row[size_t(start + k)] = uint8_t(base + k);
  return row;
}

}  // namespace

TEST_F(Effects, FloorDashIsElevenRampedPixelsOnTheBottomRow) {
  struct Case {
    int16_t x;
    uint8_t colour;
    int x0, x1;  // the pixels written; none when x0 > x1
    uint8_t firstColour;
  };
  // Clipping on the left must skip colours along with pixels: at x -3 the first visible pixel is
  // 250 + 3 = 253, and the ramp wraps past 255 to end with 4 at x 7. At x -10 only the last pixel
  // is left, 5 + 10 = 15.
  const Case cases[] = {{100, 20, 100, 110, 20},   {315, 10, 315, 319, 10}, {-3, 250, 0, 7, 253},
                        {250, 250, 250, 260, 250}, {-10, 5, 0, 0, 15},      {-11, 5, 0, -1, 0},
                        {320, 5, 0, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " colour " << int(c.colour));
    Fill(1, 7);
    Fill(2, 7);
    gfx::SetActivePage(1);
    effects::DrawFloorDash(c.x, c.colour, 2);
    EXPECT_EQ(gfx::ActivePage, 1);
    EXPECT_EQ(Snapshot(1), PageBytes(pc::kFrameBytes, 7));
    PageBytes expected(pc::kFrameBytes, 7);
    for (int x = c.x0; x <= c.x1; ++x)
      expected[size_t(x + 320 * 199)] = uint8_t(c.firstColour + x - c.x0);
    EXPECT_EQ(Snapshot(2), expected);
  }
  // Page 1 was active in all the cases above, so a routine that simply selected page 1 at the end
  // would pass them; starting from page 0 rules that out.
  gfx::SetActivePage(0);
  effects::DrawFloorDash(0, 1, 2);
  EXPECT_EQ(gfx::ActivePage, 0) << "the page active before is restored";
}

TEST_F(Effects, FloorStepDrawsTheWaveShiftedRowAndMovesThePageUpTwoRows) {
  struct Case {
    int16_t phase, colourBase;
    Row dashes;
    int16_t nextPhase;
  };
  // Starts step by 25 from the wave's offset up to 320, each followed by its mirror image 320 -
  // start. Offset 20 gives 20 and 300, then 45 and 275, ending with 320 and 0. Offset -20 fits one
  // pair more, ending with 305 and 15.
  const Case cases[] = {
      // offset 0: runs from 0, partners from 320
      {0, 1,
       Runs({0,   320, 25,  295, 50,  270, 75, 245, 100, 220, 125, 195, 150,
             170, 175, 145, 200, 120, 225, 95, 250, 70,  275, 45,  300, 20},
            1),
       1},
      // offset 20: runs at 20 and 300 first, the last pair at 320 and 0
      {10, 1,
       Runs({20,  300, 45,  275, 70,  250, 95, 225, 120, 200, 145, 175, 170,
             150, 195, 125, 220, 100, 245, 75, 270, 50,  295, 25,  320, 0},
            1),
       11},
      // offset -20
      {30, 250,
       Runs({-20, 340, 5,   315, 30,  290, 55,  265, 80,  240, 105, 215, 130, 190,
             155, 165, 180, 140, 205, 115, 230, 90,  255, 65,  280, 40,  305, 15},
            250),
       31},
      {40, 1,
       Runs({0,   320, 25,  295, 50,  270, 75, 245, 100, 220, 125, 195, 150,
             170, 175, 145, 200, 120, 225, 95, 250, 70,  275, 45,  300, 20},
            1),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase);
    effects::FloorPhase = c.phase;
    effects::FloorColourBase = c.colourBase;
    // The 55 on the bottom row must vanish, which shows that the row is blanked before the dashes
    // go on. The 77 on row 198 must turn up on row 196 and also remain where it was.
    for (int y = 0; y < 200; ++y)
      std::memset(Page(2) + 320 * y, y == 198 ? 77 : y == 199 ? 55 : 0, 320);
    Fill(1, 9);
    // Page 0 and colour 6 differ from the page 1 and colour 0 expected afterwards, so those checks
    // cannot pass on leftover state.
    gfx::SetActivePage(0);
    gfx::SetColor(6);
    effects::FloorStep();
    EXPECT_EQ(RowOf(2, 197), c.dashes);
    EXPECT_EQ(RowOf(2, 199), c.dashes) << "the bottom row stays where the scroll leaves it";
    EXPECT_EQ(RowOf(2, 198), Row(320, 77));
    EXPECT_EQ(RowOf(2, 196), Row(320, 77));
    for (int y = 0; y < 196; ++y) ASSERT_EQ(RowOf(2, y), Row(320, 0)) << "row " << y;
    EXPECT_EQ(Snapshot(1), PageBytes(pc::kFrameBytes, 9)) << "the floor is drawn on page 2 only";
    EXPECT_EQ(effects::FloorPhase, c.nextPhase);
    EXPECT_EQ(gfx::ActivePage, 1);
    EXPECT_EQ(gfx::CurrentColor, 0);
  }
}

// Phase 40 is followed by 1, not 0: phases 0 and 40 draw the same row, so going back to 0 would
// show it twice running.
TEST_F(Effects, FloorPhaseRunsFromItsStartThroughFortyPhasesAndWraps) {
  std::vector<int16_t> phases;
  for (int i = 0; i < 82; ++i) {
    effects::FloorStep();
    phases.push_back(effects::FloorPhase);
  }
  std::vector<int16_t> expected;
  for (int lap = 0; lap < 2; ++lap)
    for (int16_t p = 1; p <= 40; ++p) expected.push_back(p);
  expected.push_back(1);
  expected.push_back(2);
  EXPECT_EQ(phases, expected);
  // Values outside the normal cycle: above 40 the phase restarts at 1, while a negative one just
  // counts up.
  for (auto [before, after] : {std::pair<int16_t, int16_t>{41, 1}, {-5, -4}}) {
    effects::FloorPhase = before;
    effects::FloorStep();
    EXPECT_EQ(effects::FloorPhase, after) << "from " << before;
  }
}

// Each step lifts the page by two rows, so a hundred steps replace all 200. Dash rows leave the
// bottom for the odd rows, and row 198, which the scroll keeps in place, feeds the even ones.
TEST_F(Effects, AHundredFloorStepsFillThePageWithDashRowsAndCopiesOfRow198) {
  Fill(2, 0);
  std::memset(Page(2) + 320 * 198, 77, 320);
  effects::FloorColourBase = 1;
  for (int i = 0; i < 100; ++i) effects::FloorStep();
  for (int y = 0; y < 200; ++y) {
    const Row row = RowOf(2, y);
    if (y % 2 == 0) {
      ASSERT_EQ(row, Row(320, 77)) << "row " << y;
    } else {
      ASSERT_GT(std::count(row.begin(), row.end(), 1), 0) << "no dash in row " << y;
      // Base 1 gives dash colours 1..11, and 0 is the blank between them.
      ASSERT_TRUE(std::all_of(row.begin(), row.end(), [](uint8_t p) { return p <= 11; }))
          << "row " << y;
    }
  }
}

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb Entry(uint8_t index) {
  Rgb c;
  gfx::GetDacEntry(index, c.r, c.g, c.b);
  return c;
}

}  // namespace

TEST_F(Effects, PalettePulseStepsEntrySixReversesAtItsBoundsAndRampsTheNeighbours) {
  struct Case {
    uint8_t blue;
    int16_t step;
    uint8_t written;  // as the colour table holds it
    int16_t nextStep;
    std::array<uint8_t, 5> ramp;  // the blue of entries 6 - k and 6 + k, k = 1..5
  };
  // Each neighbour's blue is the new level less 10 for every entry of distance, held at 0: level
  // 54 gives 44, 34, 24, 14 and 4. The step turns to 1 when the level falls to 39 and to -1 when
  // it reaches 61. From 0 with step -1 the table holds 63, the low six bits of -1, yet the ramp is
  // all 0 because it follows the -1.
  const Case cases[] = {
      {55, -1, 54, -1, {44, 34, 24, 14, 4}},  {41, -1, 40, -1, {30, 20, 10, 0, 0}},
      {40, -1, 39, 1, {29, 19, 9, 0, 0}},     {39, 1, 40, 1, {30, 20, 10, 0, 0}},
      {59, 1, 60, 1, {50, 40, 30, 20, 10}},   {60, 1, 61, -1, {51, 41, 31, 21, 11}},
      {61, -1, 60, -1, {50, 40, 30, 20, 10}}, {0, -1, 63, 1, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "blue " << int(c.blue) << " step " << c.step);
    // White in all sixteen entries exposes a write to entry 0 or 12, just beyond the ramp, and any
    // red or green left in the neighbours.
    for (int e = 0; e < 16; ++e) gfx::SetDacEntry(uint8_t(e), 63, 63, 63);
    gfx::SetDacEntry(6, 12, 34, c.blue);
    effects::PulseStep = c.step;
    effects::PalettePulse();
    EXPECT_EQ(Entry(6), (Rgb{12, 34, c.written}));
    EXPECT_EQ(effects::PulseStep, c.nextStep);
    for (int k = 1; k <= 5; ++k) {
      EXPECT_EQ(Entry(uint8_t(6 - k)), (Rgb{0, 0, c.ramp[size_t(k - 1)]})) << "entry " << 6 - k;
      EXPECT_EQ(Entry(uint8_t(6 + k)), (Rgb{0, 0, c.ramp[size_t(k - 1)]})) << "entry " << 6 + k;
    }
    EXPECT_EQ(Entry(0), (Rgb{63, 63, 63}));
    EXPECT_EQ(Entry(12), (Rgb{63, 63, 63}));
  }
}

// The blue is set once and the pulse then runs on by itself. Entries 1 and 11 lie five away from
// entry 6, so they are lit only while its blue is above 5 * 10 = 50.
TEST_F(Effects, PalettePulseBreathesBetween39And61FromTheColourTableAlone) {
  gfx::SetDacEntry(6, 0, 0, 55);
  effects::PulseStep = -1;
  std::vector<int> blues;
  bool outerLitOnlyAbove50 = true;
  for (int i = 0; i < 60; ++i) {
    effects::PalettePulse();
    const int b = Entry(6).b;
    blues.push_back(b);
    outerLitOnlyAbove50 =
        outerLitOnlyAbove50 && ((Entry(1).b > 0) == (b > 50)) && (Entry(1) == Entry(11));
  }
  std::vector<int> expected;
  for (int b = 54; b >= 39; --b) expected.push_back(b);
  for (int b = 40; b <= 61; ++b) expected.push_back(b);
  // The way down to 39 takes 16 steps and the way up to 61 another 22, which leaves 22 of the 60
  // for the descent back to 39.
  for (int b = 60; expected.size() < 60; --b) expected.push_back(b);
  EXPECT_EQ(blues, expected);
  EXPECT_TRUE(outerLitOnlyAbove50);
}

namespace {

// What FadeToBlack does at the ports: the retraces it saw begin, and each burst of
// colour-table writes with the time it began.
struct FadeTrace {
  int retraces = 0;
  int paletteReads = 0;
  struct Burst {
    int64_t start;
    int retracesBefore;
    int indexWrites = 0;
    std::vector<uint8_t> data;
  };
  std::vector<Burst> bursts;
};

FadeTrace TraceFade(pc::Machine& machine) {
  FadeTrace trace;
  // Starting as if inside a retrace keeps one already under way from being counted; it has to be
  // seen to end first.
  bool inRetrace = true, writing = false;
  machine.portTrace = [&](bool out, uint16_t port, uint16_t value, bool) {
    // Port 0x3DA is the VGA status register, and its bit 3 is set during vertical retrace. A
    // retrace counts where the bit goes from clear to set, and any read of the port also ends the
    // current burst.
    if (!out && port == 0x3DA) {
      const bool now = value & 0x08;
      if (now && !inRetrace) ++trace.retraces;
      inRetrace = now;
      writing = false;
    }
    if (out && port == 0x3C7) ++trace.paletteReads;
    if (out && port == 0x3C8) {
      // Only the first index write after a status read opens a burst; later ones add to it.
      if (!writing) trace.bursts.push_back({pc::Now(), trace.retraces});
      writing = true;
      ++trace.bursts.back().indexWrites;
    }
    if (out && port == 0x3C9 && !trace.bursts.empty())
      trace.bursts.back().data.push_back(uint8_t(value));
  };
  effects::FadeToBlack();
  // The hook refers to local variables of this function, so it must be removed before they go
  // away.
  machine.portTrace = nullptr;
  return trace;
}

}  // namespace

// All tables take the full 64 steps, even one that is black already. White reaches 0 at the 63rd
// step and the last one writes black again.
TEST_F(Effects, FadeToBlackTakesSixtyFourRetracedStepsOfOneLevelEach) {
  struct Case {
    const char* what;
    uint8_t (*component)(int index);  // of the table before the fade
  };
  const Case cases[] = {
      {"colours", [](int i) { return uint8_t(i * 7 % 64); }},
      {"already black", [](int) { return uint8_t(0); }},
      {"white", [](int) { return uint8_t(63); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gfx::Palette before;
    for (int i = 0; i < 768; ++i) before[size_t(i)] = c.component(i);
    gfx::WritePalette(before);
    gfx::WaitRetrace();
    const FadeTrace trace = TraceFade(tm.machine());
    // One read index for each of the 256 entries means the table is read once for the whole fade,
    // not again at every step.
    EXPECT_EQ(trace.paletteReads, 256);
    EXPECT_EQ(trace.retraces, 64);
    ASSERT_EQ(trace.bursts.size(), 64u);
    for (size_t s = 0; s < trace.bursts.size(); ++s) {
      const FadeTrace::Burst& burst = trace.bursts[s];
      // Burst s must start after retrace s + 1 and before the next one, so no two steps share a
      // retrace.
      EXPECT_EQ(burst.retracesBefore, int(s) + 1) << "step " << s << " not after its own retrace";
      EXPECT_EQ(burst.indexWrites, 256);
      std::vector<uint8_t> expected(768);
      for (int i = 0; i < 768; ++i)
        expected[size_t(i)] = uint8_t(std::max(0, before[size_t(i)] - int(s) - 1));
      EXPECT_EQ(burst.data, expected) << "step " << s;
      if (s > 0) {
        // Times are in nanoseconds.
        EXPECT_GE(burst.start - trace.bursts[s - 1].start, 30'000'000)
            << "step " << s << " waited less than 30 ms";
      }
    }
    gfx::Palette after;
    gfx::ReadPalette(after);
    EXPECT_EQ(after, gfx::Palette{});
  }
}

TEST_F(Effects, ClearPagesBlanksAllThreePagesTheDisplayAfterARetrace) {
  Fill(0, 9);
  Fill(1, 9);
  Fill(2, 9);
  gfx::SetActivePage(2);
  gfx::SetColor(5);
  const size_t before = tm.host().frames.size();
  effects::ClearPages();
  const PageBytes blank(pc::kFrameBytes, 0);
  EXPECT_EQ(Snapshot(0), blank);
  EXPECT_EQ(Snapshot(1), blank);
  EXPECT_EQ(Snapshot(2), blank);
  EXPECT_EQ(gfx::ActivePage, 1);
  EXPECT_EQ(gfx::CurrentColor, 0);
  // Without at least one frame shown during the call, the loop below would check nothing.
  ASSERT_GT(tm.host().frames.size(), before);
  for (size_t i = before; i < tm.host().frames.size(); ++i)
    EXPECT_EQ(tm.host().frames[i].pixels, PageBytes(pc::kFrameBytes, 9))
        << "the display was cleared before the retrace";
  gfx::CopyPage(2, 1);
  EXPECT_EQ(Snapshot(1), blank);
}
