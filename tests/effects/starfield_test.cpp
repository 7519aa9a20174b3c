/*
 * Checks the starfield title from single pixels up to the whole animation. The smaller tests seed
 * the random generator or place one Star by hand, call the effect functions and compare the star
 * or page 1 with values worked out in the test. The title test lets StarfieldTitle run to its end,
 * turns the time of a captured screen into a frame number, asks ExpectedTitle for its word and
 * level, and compares letters, holes and background. That mapping rests on all title frames taking
 * the same time.
 */
#include "effects/starfield.h"

#include <algorithm>
#include <set>
#include <utility>

#include "fixtures.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/random.h"

using namespace fx;
using effects::Star;

namespace {

using Pixel = std::pair<int, int>;

// The pixels a star gains as it approaches, in the order they are added.
constexpr std::array<Pixel, 20> kGrowth = {
    {{1, 0},  {0, -1}, {-1, 0}, {0, 1},  {1, 1},   {-1, -1}, {1, -1}, {-1, 1}, {2, 0},   {0, -2},
     {-2, 0}, {0, 2},  {2, 1},  {1, -2}, {-2, -1}, {-1, 2},  {1, 2},  {2, -1}, {-1, -2}, {-2, 1}}};

// The centre plus the first gained entries of kGrowth. gained must stay within 0 to 20, as a
// larger count would read past the table.
std::set<Pixel> StarPixels(int x, int y, int gained) {
  std::set<Pixel> pixels{{x, y}};
  for (int k = 0; k < gained; ++k)
    pixels.insert({x + kGrowth[size_t(k)].first, y + kGrowth[size_t(k)].second});
  return pixels;
}

bool IsStarColour(uint8_t c) { return c >= 103 && c <= 119; }

// A font whose letters differ from one another: holes (key 15) where c + r + letter is a
// multiple of 4, bevel colours elsewhere by row. None of them is 0 or a star colour.
void DrawTestFont(std::array<uint8_t, assets::kBigFontWidth * assets::kBigFontHeight>& sheet) {
  for (int r = 1; r <= 19; ++r)
    for (int column = 1; column <= 442; ++column) {
      // The sheet is 442 = 26 * 17 pixels wide. Column 17 is still letter 0, with c 17, the
      // spacer; column 18 gives letter 1, c 1.
      int letter = (column - 1) / 17, c = (column - 1) % 17 + 1;
      int p = c == 17 || (c + r + letter) % 4 == 0 ? 15 : r < 3 ? 246 : r > 17 ? 6 : 20 + r % 3;
      sheet[size_t((r - 1) * 442 + column - 1)] = uint8_t(p);
    }
}

// The title timeline: each word opens at its first frame (the first word is shown from
// frame 1) and starts closing at its second; the level moves one step every third frame.
struct WordTimes {
  int opens, closes;
};
constexpr WordTimes kWordTimes[] = {{0, 150}, {300, 400}, {500, 600}, {700, 800}, {900, 1100}};

// Word (0..4) and reveal level (10 = nothing) that frame f shows.
std::pair<int, int> ExpectedTitle(int f) {
  // Finds the last word whose opening frame has come, so a closed word stays current until the
  // next opens: frame 450 is word 1 at level 10.
  int word = 0;
  while (word < 4 && f >= kWordTimes[word + 1].opens) ++word;
  const WordTimes& t = kWordTimes[word];
  if (f < t.closes) {
    if (t.opens == 0) return {word, 0};
    if (f == t.opens) return {word, 10};
    // With opens 300, frames 301 to 303 give level 9, 304 gives 8, and 328 is the first at 0,
    // where max holds it until the closing starts.
    return {word, std::max(0, 9 - (f - t.opens - 1) / 3)};
  }
  if (f == t.closes) return {word, 0};
  // With closes 400, frames 401 to 403 give level 1 and 428 reaches 10, where min keeps it.
  return {word, std::min(10, 1 + (f - t.closes - 1) / 3)};
}

}  // namespace

TEST_F(Effects, SpawnedStarsLieOnTheirGridsDrawnXThenYThenZ) {
  pc::RandSeed = 20240;
  Star star{};
  effects::SpawnStar(star);
  // The same seed replays the numbers SpawnStar drew; taking them in another order would give
  // other coordinates.
  pc::RandSeed = 20240;
  int32_t rx = pc::Random(40000), ry = pc::Random(40000), rz = pc::Random(990);
  EXPECT_EQ(star.x, rx * 8 - 160000);
  EXPECT_EQ(star.y, ry * 5 - 100000);
  EXPECT_EQ(star.z, rz + 10);

  for (int k = 0; k < 5000; ++k) {
    effects::SpawnStar(star);
    ASSERT_TRUE(star.x >= -160000 && star.x <= 159992 && star.x % 8 == 0) << star.x;
    ASSERT_TRUE(star.y >= -100000 && star.y <= 99995 && star.y % 5 == 0) << star.y;
    ASSERT_TRUE(star.z >= 10 && star.z <= 999) << star.z;
    effects::RespawnStarFar(star);
    ASSERT_TRUE(star.x >= -160000 && star.x <= 159992 && star.x % 8 == 0) << star.x;
    ASSERT_TRUE(star.z >= 900 && star.z <= 999) << star.z;
  }
}

TEST_F(Effects, PlotIfBlackWritesOnlyOnScreenOverColourZero) {
  struct Case {
    int16_t x, y;
    bool written;
  };
  // (-320, 1) and (320, 0) lie off the screen although x + 320 * y gives 0 and 320, valid places
  // in the page. A check of the offset alone would let them through.
  const Case cases[] = {{0, 0, true},   {319, 199, true}, {-1, 0, false},  {320, 0, false},
                        {0, -1, false}, {0, 200, false},  {-320, 1, false}};
  for (const Case& c : cases) {
    Fill(1, 0);
    effects::PlotIfBlack(c.x, c.y, 110);
    PageBytes expected(pc::kFrameBytes, 0);
    if (c.written) expected[size_t(c.x + 320 * c.y)] = 110;
    EXPECT_EQ(Snapshot(1), expected) << c.x << "," << c.y;
  }
  Fill(1, 251);
  effects::PlotIfBlack(5, 5, 110);
  EXPECT_EQ(At(1, 5, 5), 251) << "a pixel of the picture, even black 251, stays";
}

TEST_F(Effects, AStarMovesDrawsAndRespawnsByItsProjection) {
  struct Case {
    const char* what;
    Star star;
    std::set<Pixel> pixels;
    uint8_t colour;
    bool respawned;
  };
  // MoveStar takes 5 from z before projecting, so {-300, 150, 8} is drawn at z 3: 160 - 300 / 3 =
  // 60 and 100 + 150 / 3 = 150. At z 100 a star has gained five pixels, up to (1, 1). For the
  // wrap, 131272 / 2 + 160 = 65796, which is 260 in 16 bits.
  const Case cases[] = {
      {"far: one pixel at the centre", {0, 0, 999}, StarPixels(160, 100, 0), 103, false},
      {"z 178 still one pixel", {0, 0, 183}, StarPixels(160, 100, 0), 116, false},
      {"z 177 gains its right neighbour", {0, 0, 182}, StarPixels(160, 100, 1), 116, false},
      {"nearest: all 21 pixels", {-300, 150, 8}, StarPixels(60, 150, 20), 119, false},
      {"z reaching 0 is respawned undrawn", {0, 0, 5}, {}, 0, true},
      {"x at 320 is not drawn nor respawned, its left neighbour is",
       {16000, 0, 105},
       {{319, 100}},
       117,
       false},
      {"x at 321 is respawned", {16100, 0, 105}, {}, 0, true},
      {"y at 200: only the pixel above shows", {0, 10000, 105}, {{160, 199}}, 117, false},
      {"left of the edge: drawn, then respawned",
       {-16100, 0, 105},
       {{0, 100}, {0, 101}},
       117,
       true},
      {"a quotient past 16 bits wraps back onto the screen",
       {131272, 0, 7},
       StarPixels(260, 100, 20),
       119,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(1, 0);
    Star star = c.star;
    effects::MoveStar(star);
    std::set<Pixel> drawn;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (uint8_t p = At(1, x, y)) {
          drawn.insert({x, y});
          EXPECT_EQ(p, c.colour) << x << "," << y;
        }
    std::set<Pixel> onScreen;
    for (const Pixel& p : c.pixels)
      if (p.first >= 0 && p.first < 320 && p.second >= 0 && p.second < 200) onScreen.insert(p);
    EXPECT_EQ(drawn, onScreen);
    if (c.respawned) {
      EXPECT_GE(star.z, 900);
    } else {
      EXPECT_EQ(star.z, c.star.z - 5);
    }
  }
}

TEST_F(Effects, TitleWordsFollowTheirTimelineAndNoStarCoversALetter) {
  DrawTestFont(bigFont);
  Fill(1, 0);
  Fill(2, 0);
  const uint32_t firstFrame = tm.host().framesShown + 1;
  const int64_t start = pc::Now();
  effects::StarfieldTitle();
  const int64_t duration = pc::Now() - start;
  EXPECT_EQ(gfx::ActivePage, 1);

  // No retrace wait: every frame costs the same, its two page copies.
  ASSERT_EQ(duration % 1300, 0);
  const int64_t frameCost = duration / 1300;
  const uint32_t retraces = tm.host().framesShown + 1 - firstFrame;
  // 1300 frames at about 125 a second last 10.4 s, some 728 retraces at 70 Hz.
  EXPECT_GT(retraces, 700u);
  EXPECT_LT(retraces, 760u) << "about 125 frames a second";

  int checked = 0, starsInHoles = 0;
  for (const testkit::Frame& shown : tm.host().frames) {
    if (shown.number < firstFrame) continue;
    const int64_t since = shown.timeNs - start;
    if (since % frameCost == 0) continue;  // a copy at the very instant of the retrace
    // Frames count from 1, so a retrace 2.5 frame costs after the start is checked as frame 3.
    const int f = int(std::min<int64_t>(since / frameCost + 1, 1300));
    auto [word, level] = ExpectedTitle(f);
    const effects::TitleWord& title = effects::TitleWords[size_t(word)];
    SCOPED_TRACE(testing::Message()
                 << "frame " << f << ", " << title.text << " at level " << level);
    // Where the word's visible rows put a letter pixel it must be there; everywhere else
    // only black or a star.
    std::vector<bool> letter(pc::kFrameBytes, false);
    for (size_t k = 0; k < title.text.size(); ++k) {
      int l = title.text[k] - 'A';
      if (l < 0 || l > 25) continue;
      for (int c = 1; c <= 16; ++c)
        for (int r = level + 1; r <= 19 - level; ++r) {
          uint8_t p = bigFont[size_t((r - 1) * 442 + 17 * l + c - 1)];
          int x = title.x + 18 * int(k) + c - 1, y = effects::TitleY + r - 1;
          // A hole stays unmarked in letter, so the sweep below accepts black or a star there.
          if (p == 15) {
            starsInHoles += IsStarColour(shown.At(x, y));
            continue;
          }
          letter[size_t(x + 320 * y)] = true;
          ASSERT_EQ(shown.At(x, y), p) << "letter pixel (" << x << ", " << y << ")";
        }
    }
    for (uint32_t i = 0; i < pc::kFrameBytes; ++i) {
      if (letter[i]) continue;
      ASSERT_TRUE(shown.pixels[i] == 0 || IsStarColour(shown.pixels[i])) << i;
    }
    ++checked;
  }
  // Guards against a run that skips most captures and so passes with little compared.
  EXPECT_GT(checked, 700);
  EXPECT_GT(starsInHoles, 0) << "stars show through the holes of the letters";
}

TEST_F(Effects, StarfieldWithAKeyWaitingDrawsNothing) {
  // Different colours on pages 0 and 1 make a copy between them show; the unchanged clock shows
  // that no frame was run.
  Fill(1, 7);
  Fill(2, 0);
  std::memset(gfx::PagePixels(0), 3, pc::kFrameBytes);
  tm.machine().GetKeyboard().Push(0x1E61);
  const int64_t start = pc::Now();
  effects::StarfieldTitle();
  EXPECT_EQ(pc::Now(), start);
  EXPECT_EQ(Snapshot(1), PageBytes(pc::kFrameBytes, 7));
  EXPECT_EQ(Snapshot(0), PageBytes(pc::kFrameBytes, 3));
  EXPECT_TRUE(pc::KeyWaiting()) << "the key is left for the frame";
}
