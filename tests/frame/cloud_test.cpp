// The dot trail with its prelude, and the point cloud, on the headless machine.
#include "frame/cloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "effects/dottrail.h"
#include "frame/frame.h"
#include "frame/sphere.h"
#include "gfx/graphics.h"
#include "pc/keyboard.h"
#include "pc/vga.h"
#include "probe_host.h"
#include "scene_helpers.h"

using namespace math3d;
using effects::SpritePoint3;

namespace {

using scenes::Picture;
using Dac = std::array<uint8_t, 768>;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb Entry(const Dac& dac, int e) {
  return {dac[size_t(3 * e)], dac[size_t(3 * e + 1)], dac[size_t(3 * e + 2)]};
}
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

bool AllZero(const Picture& p) {
  return std::all_of(p.begin(), p.end(), [](uint8_t v) { return v == 0; });
}

// ---- The dot trail --------------------------------------------------------------------

constexpr uint8_t kMarker = 200;  // the display before the trail, so that erasing shows

// Where the dots go, stated as paths in time: each of the four waves is read at its start,
// plus its step for each frame gone, plus its share of the dot's number, around its table
// (the sines repeat). Dot j drawn in frame f (from 1) sits at time f of its path, and frame
// f + 1 erases it there.
struct Wave {
  int perDot, start, perFrame, length;
};
constexpr Wave kAcross1100{3, 100, 4, 1100}, kAcross1200{4, 800, 2, 1200},
    kDown1200{3, 700, 3, 1200}, kDown1100{5, 300, 2, 1100};

struct Tables {
  std::array<uint8_t, 1101> w1100;
  std::array<uint8_t, 1201> w1200;

  int Read(const Wave& w, int index) const {
    return w.length == 1100 ? w1100[size_t(index % 1100)] : w1200[size_t(index % 1200)];
  }
  int Place(int j, int time) const {
    auto at = [&](const Wave& w) { return Read(w, w.perDot * j + w.start + w.perFrame * time); };
    return 320 * (at(kDown1200) + at(kDown1100)) + at(kAcross1100) + at(kAcross1200) + 60;
  }
  // Frame f erases dot j where frame f - 1 drew it, and draws it one step on.
  int Old(int j, int f) const { return Place(j, f - 1); }
  int New(int j, int f) const { return Place(j, f); }

  // The same with the index sums 16 bits wide, as the trail keeps them: the dot's share
  // plus the frame's phase, which is brought below its table's length as each frame ends,
  // one step more for the places drawn. Once a sum passes 2^16, frame f draws the dot
  // elsewhere than frame f + 1 erases it.
  int Place16(int j, int f, bool drawn) const {
    auto at = [&](const Wave& w) {
      const int phase = (w.start + w.perFrame * (f - 1)) % w.length + (drawn ? w.perFrame : 0);
      return Read(w, (w.perDot * j + phase) % 65536);
    };
    return 320 * (at(kDown1200) + at(kDown1100)) + at(kAcross1100) + at(kAcross1200) + 60;
  }
};

// The display after `frames` frames from `display`, frame f moving dots 0..highest(f), each
// erased at its old place and drawn at its new one before the next dot; with sixteen, the
// places of 16-bit index sums.
template <class Highest>
Picture ModelTrail(const Tables& t, Picture display, int frames, Highest highest,
                   bool sixteen = false) {
  for (int f = 1; f <= frames; ++f)
    for (int j = 0; j <= highest(f); ++j) {
      display[size_t(sixteen ? t.Place16(j, f, false) : t.Old(j, f))] = 0;
      display[size_t(sixteen ? t.Place16(j, f, true) : t.New(j, f))] = uint8_t(j % 127 + 1);
    }
  return display;
}
int ShowsHighest(int f) { return std::min(2 * f - 1, 1501); }

struct TrailRun {
  Picture before, after;
  Tables tables{};
  std::map<int, Dac> dacAt;  // at the retrace that starts frame f
  Dac dacAfter{};
  int frames = 0;
  bool keyWaiting = false;
};

// Runs the prelude and its trail with a key at the start of frame keyFrame (0: none).
TrailRun RunTrail(int keyFrame) {
  TrailRun run;
  scenetest::ProbeHost host;
  host.keep = [](uint32_t) { return false; };
  bool armed = false;
  host.probe = [&](pc::Machine& machine, const pc::RetraceView& view) {
    if (!armed) return;
    ++run.frames;
    if (run.frames == 1 || run.frames >= 1429)
      std::copy(view.dac, view.dac + 768, run.dacAt[run.frames].begin());
    if (run.frames == keyFrame) machine.GetKeyboard().Push(0x1E61);
  };
  pc::Machine machine({}, host);
  machine.Run([&] {
    frame::Startup();
    gfx::SetDacEntry(0, 5, 6, 7);
    std::fill_n(pc::DisplayMemory(), pc::kFrameBytes, kMarker);
    run.before.assign(pc::DisplayMemory(), pc::DisplayMemory() + pc::kFrameBytes);
    // Right after a retrace, so that the next one is the trail's first.
    gfx::WaitRetrace();
    armed = true;
    frame::DotTrailPrelude();
    armed = false;
    run.after.assign(pc::DisplayMemory(), pc::DisplayMemory() + pc::kFrameBytes);
    run.tables = {effects::Wave1100, effects::Wave1200};
    gfx::ReadPalette(run.dacAfter);
    run.keyWaiting = pc::KeyWaiting();
  });
  return run;
}

TEST(DotTrailPrelude, RampAndWaveTables) {
  TrailRun run = RunTrail(1);
  const Dac& dac = run.dacAt.at(1);
  const std::map<int, Rgb> expected = {
      {0, {5, 6, 7}},   {1, {2, 63, 0}},   {31, {62, 63, 0}}, {32, {63, 63, 0}}, {63, {63, 1, 0}},
      {64, {63, 0, 0}}, {95, {63, 62, 0}}, {96, {62, 63, 0}}, {126, {2, 63, 0}}, {127, {0, 63, 0}},
  };
  for (const auto& [e, rgb] : expected) EXPECT_EQ(Entry(dac, e), rgb) << "entry " << e;

  const Tables& t = run.tables;
  const std::pair<int, int> w1100[] = {{0, 50}, {275, 99}, {550, 50}, {825, 1}, {1100, 50}};
  for (auto [i, v] : w1100) EXPECT_EQ(t.w1100[size_t(i)], v) << "Wave1100 " << i;
  // Four periods over the table.
  const std::pair<int, int> w1200[] = {{0, 50},   {75, 89},   {225, 11},
                                       {375, 89}, {1125, 11}, {1200, 50}};
  for (auto [i, v] : w1200) EXPECT_EQ(t.w1200[size_t(i)], v) << "Wave1200 " << i;
  // Every entry is its sine rounded to the nearest (a tie may go either way).
  auto near = [](double v, uint8_t entry) {
    const double off = std::abs(v - std::floor(v) - 0.5);
    return off < 1e-9 ? std::abs(entry - v) <= 0.5 + 1e-9 : entry == std::lround(v);
  };
  for (int i = 0; i <= 1100; ++i)
    EXPECT_TRUE(near(50 + 49 * std::sin(2 * std::numbers::pi * i / 1100), t.w1100[size_t(i)])) << i;
  for (int i = 0; i <= 1200; ++i)
    EXPECT_TRUE(near(50 + 39 * std::sin(8 * std::numbers::pi * i / 1200), t.w1200[size_t(i)])) << i;
  EXPECT_EQ(*std::min_element(t.w1100.begin(), t.w1100.end()), 1);
  EXPECT_EQ(*std::max_element(t.w1100.begin(), t.w1100.end()), 99);
  EXPECT_EQ(*std::min_element(t.w1200.begin(), t.w1200.end()), 11);
  EXPECT_EQ(*std::max_element(t.w1200.begin(), t.w1200.end()), 89);
}

TEST(DotTrail, FirstFrameMovesTwoDots) {
  TrailRun run = RunTrail(1);
  EXPECT_EQ(run.frames, 1);
  EXPECT_TRUE(run.keyWaiting);  // seen, not read
  const Tables& t = run.tables;
  // Dot 1 starts where dot 0 goes, so erasing it takes dot 0 away for this frame.
  ASSERT_EQ(t.Old(1, 1), t.New(0, 1));
  EXPECT_EQ(run.after[size_t(t.Old(0, 1))], 0);
  EXPECT_EQ(run.after[size_t(t.New(0, 1))], 0);
  EXPECT_EQ(run.after[size_t(t.New(1, 1))], 2);
  EXPECT_EQ(std::count(run.after.begin(), run.after.end(), kMarker), pc::kFrameBytes - 3);
}

TEST(DotTrail, GrowsByTwoDotsAFrameUpTo1502) {
  // A key at the start of frame f ends the trail after frame f.
  for (int f : {2, 64, 750, 751, 752}) {
    SCOPED_TRACE(testing::Message() << "after frame " << f);
    TrailRun run = RunTrail(f);
    ASSERT_EQ(run.frames, f);
    EXPECT_PICTURE(run.after, ModelTrail(run.tables, run.before, f, ShowsHighest));
    // Two dots more in the last frame would show.
    EXPECT_TRUE(run.after != ModelTrail(run.tables, run.before, f,
                                        [&](int g) { return ShowsHighest(g) + (g == f ? 2 : 0); }));
  }
}

TEST(DotTrail, ColoursRepeatEvery127DotsAndLaterDotsEraseEarlierOnes) {
  TrailRun run = RunTrail(751);
  const Tables& t = run.tables;
  const int f = 751, highest = 1501;
  // Where no later write lands on a dot, it shows its own colour.
  auto lastWriter = [&](int j) {
    int at = t.New(j, f);
    for (int k = highest; k > j; --k)
      if (t.New(k, f) == at || t.Old(k, f) == at) return k;
    return j;
  };
  for (auto [dot, colour] : {std::pair{0, 1}, {126, 127}, {127, 1}, {254, 1}}) {
    SCOPED_TRACE(testing::Message() << "dot " << dot);
    ASSERT_EQ(lastWriter(dot), dot);
    EXPECT_EQ(run.after[size_t(t.New(dot, f))], colour);
  }
  // A later dot erasing its old place takes an earlier dot's new place with it.
  int erased = 0;
  for (int j = 0; j <= highest && erased < 5; ++j) {
    int k = lastWriter(j);
    if (k != j && t.Old(k, f) == t.New(j, f) && lastWriter(k) == k) {
      bool redrawn = false;
      for (int m = k; m <= highest; ++m) redrawn |= t.New(m, f) == t.New(j, f);
      if (redrawn) continue;
      EXPECT_EQ(run.after[size_t(t.New(j, f))], 0) << "dot " << j << " erased by dot " << k;
      ++erased;
    }
  }
  EXPECT_GT(erased, 0);
}

TEST(DotTrail, FadesFromFrame1430AndEndsAfterFrame1500) {
  TrailRun run = RunTrail(0);
  EXPECT_EQ(run.frames, 1500);
  EXPECT_FALSE(run.keyWaiting);
  const Dac& ramp = run.dacAt.at(1);
  EXPECT_EQ(run.dacAt.at(1430), ramp);  // frame 1430 starts unfaded
  Dac once = ramp;
  for (uint8_t& c : once) c = c ? uint8_t(c - 1) : 0;
  EXPECT_EQ(run.dacAt.at(1431), once);
  EXPECT_EQ(Entry(run.dacAt.at(1493), 32), (Rgb{0, 0, 0}));  // 63 steps: black
  EXPECT_TRUE(
      std::all_of(run.dacAfter.begin(), run.dacAfter.end(), [](uint8_t c) { return c == 0; }));
  EXPECT_PICTURE(run.after, ModelTrail(run.tables, run.before, 1500, ShowsHighest));
}

// The display after `frames` frames of DotTrail(n, limit) from a marked display, with the
// tables of a prelude run.
Picture TrailFrom(const Tables& tables, int16_t n, int16_t limit, int frames) {
  scenetest::ProbeHost host;
  int seen = 0;
  bool armed = false;
  host.probe = [&](pc::Machine& machine, const pc::RetraceView&) {
    if (armed && ++seen == frames) machine.GetKeyboard().Push(0x1E61);
  };
  Picture after;
  pc::Machine machine({}, host);
  machine.Run([&] {
    gfx::InitGraphics(2);
    effects::Wave1100 = tables.w1100;
    effects::Wave1200 = tables.w1200;
    std::fill_n(pc::DisplayMemory(), pc::kFrameBytes, kMarker);
    gfx::WaitRetrace();
    armed = true;
    effects::DotTrail(n, limit);
    after.assign(pc::DisplayMemory(), pc::DisplayMemory() + pc::kFrameBytes);
  });
  EXPECT_EQ(seen, frames);
  return after;
}

TEST(DotTrail, KeepsItsDotCountWhenItStartsAtTheLimit) {
  const Tables tables = RunTrail(1).tables;
  EXPECT_PICTURE(TrailFrom(tables, 5, 3, 10),
                 ModelTrail(tables, Picture(pc::kFrameBytes, kMarker), 10, [](int) { return 5; }));
}

TEST(DotTrail, WaveIndexesWrapAt16Bits) {
  // All four 16-bit index sums pass 65,535 and start again from 0 before dot 22,000. From
  // frame 167 on p4 has come round past 1,200, and dots near the wrap are erased elsewhere
  // than they were drawn.
  const Tables tables = RunTrail(1).tables;
  auto all = [](int) { return 22000; };
  const Picture wrapped = ModelTrail(tables, Picture(pc::kFrameBytes, kMarker), 170, all, true);
  EXPECT_PICTURE(TrailFrom(tables, 22000, 22000, 170), wrapped);
  // Sums without the wrap would leave another picture.
  EXPECT_TRUE(wrapped != ModelTrail(tables, Picture(pc::kFrameBytes, kMarker), 170, all));
}

// ---- The point cloud ------------------------------------------------------------------

struct CloudSample {
  frame::CloudCounters counters;
  std::array<SpritePoint3, 44> points;
  std::array<float, 44> depth;
  std::array<int16_t, 44> order;
  Matrix4 pass;
  Viewport viewport;
  Dac dac;
  Picture picture;  // of the frame before
};

struct CloudRun {
  bool aborted = false;
  int retraces = 0;
  std::vector<CloudSample> frames;  // frame N at N - 1
  std::array<Vec3, 44> rings{};
  Picture clearedRetrace;  // the colours' retrace, after the clearing
};

bool KeepCloudPicture(size_t n) { return n == 2 || n == 31 || n == 260 || n == 360; }

gfx::Palette Pattern() {
  gfx::Palette p;
  for (int k = 0; k < 768; ++k) p[size_t(k)] = uint8_t((k * 7 + k / 3) % 64);
  return p;
}

CloudRun RunCloud() {
  CloudRun run;
  scenetest::ProbeHost host;
  host.keep = [](uint32_t) { return false; };
  bool armed = false;
  host.probe = [&](pc::Machine&, const pc::RetraceView& view) {
    if (!armed) return;
    if (++run.retraces == 2) run.clearedRetrace.assign(view.pixels, view.pixels + pc::kFrameBytes);
    const frame::CloudCounters& s = frame::CloudState;
    size_t n = size_t(s.frame);
    if (n != run.frames.size() + 1) return;
    CloudSample sample{s,
                       frame::CloudPoints,
                       frame::PointDepth,
                       frame::DrawOrder,
                       frame::PassMatrix,
                       frame::SceneViewport,
                       {},
                       {}};
    std::copy(view.dac, view.dac + 768, sample.dac.begin());
    if (KeepCloudPicture(n)) sample.picture.assign(view.pixels, view.pixels + pc::kFrameBytes);
    run.frames.push_back(std::move(sample));
  };
  pc::Machine machine({}, host);
  machine.Run([&] {
    frame::Startup();
    frame::SavedPalette = Pattern();
    for (uint8_t page : std::initializer_list<uint8_t>{0, 1, 2})
      std::fill_n(gfx::PagePixels(page), pc::kFrameBytes, uint8_t(77));
    armed = true;
    run.aborted = frame::PointCloud();
    run.rings = RingPoints;
  });
  return run;
}

class PointCloudRun : public testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new CloudRun(RunCloud()); }
  static void TearDownTestSuite() { delete run_; }
  static const CloudSample& Frame(size_t n) { return run_->frames.at(n - 1); }
  static CloudRun* run_;
};
CloudRun* PointCloudRun::run_ = nullptr;

double Size(const SpritePoint3& p) {
  return std::sqrt(double(p.X) * p.X + double(p.Y) * p.Y + double(p.Z) * p.Z);
}

}  // namespace

TEST_F(PointCloudRun, Plays500FramesInTheSavedColoursOnBlack) {
  EXPECT_FALSE(run_->aborted);
  ASSERT_EQ(run_->frames.size(), 500u);
  // The pages cleared, a retrace for the colours, then one retrace a frame.
  EXPECT_EQ(run_->retraces, 502);
  EXPECT_TRUE(AllZero(run_->clearedRetrace));
  for (size_t n : {size_t(1), size_t(250), size_t(500)})
    EXPECT_EQ(Frame(n).dac, Pattern()) << "frame " << n;
  const Viewport& v = Frame(1).viewport;
  EXPECT_EQ(v.ScreenX1, 0);
  EXPECT_EQ(v.ScreenX2, 319);
  EXPECT_EQ(v.ScreenY2, 199);
  EXPECT_EQ(v.WorldX1, -7.0f);
  EXPECT_EQ(v.WorldX2, 8.5f);
  EXPECT_EQ(v.WorldY1, -5.0f);
  EXPECT_EQ(v.WorldY2, 6.5f);
}

TEST_F(PointCloudRun, FirstFrameHasTheCubeWithItsAxesExchangedAtATinySize) {
  for (size_t n = 0; n < 44; ++n) {
    SCOPED_TRACE(testing::Message() << "point " << n + 1);
    const SpritePoint3& p = Frame(1).points[n];
    const Vec3& c = frame::CubePoints[n];
    EXPECT_NEAR(p.X, c.z * 0.011, 1e-8);
    EXPECT_NEAR(p.Y, c.x * 0.011, 1e-8);
    EXPECT_NEAR(p.Z, c.y * 0.011, 1e-8);
  }
  // All 44 eggs within a pixel or two of each other, near the origin's place (144, 86).
  const Picture& picture = Frame(2).picture;
  int left = 320, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (picture[size_t(x + 320 * y)]) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0);
  EXPECT_LE(right - left + 1, assets::kEggWidth + 2);
  EXPECT_LE(bottom - top + 1, assets::kEggHeight + 2);
  EXPECT_NEAR(left, 144 + 8, 3);
  EXPECT_NEAR(top, 86 + 9, 3);
}

TEST_F(PointCloudRun, CubeTableHoldsTheTwelveEdgesInOrder) {
  std::set<std::array<float, 3>> distinct;
  for (const Vec3& c : frame::CubePoints) {
    // On an edge: at least two coordinates at +-2.
    int atFace = (std::abs(c.x) == 2) + (std::abs(c.y) == 2) + (std::abs(c.z) == 2);
    EXPECT_GE(atFace, 2);
    distinct.insert({c.x, c.y, c.z});
  }
  EXPECT_EQ(distinct.size(), 44u);
  const std::pair<size_t, Vec3> rows[] = {
      {1, {-2, 2, -2}}, {5, {2, 2, -2}},    {6, {-2, 2, 2}},   {12, {2, 2, -1}},
      {16, {2, 2, 1}},  {17, {-2, -2, -2}}, {32, {2, -2, 1}},  {33, {-2, 1, -2}},
      {35, {2, 1, 2}},  {40, {-2, 0, 2}},   {44, {-2, -1, 2}},
  };
  for (const auto& [n, c] : rows) {
    const Vec3& p = frame::CubePoints[n - 1];
    EXPECT_TRUE(p.x == c.x && p.y == c.y && p.z == c.z) << "point " << n;
  }
}

TEST_F(PointCloudRun, GrowsShrinksAndSwapsToTheRingsAtFrame250) {
  // Growth of frame N as seen from frame N - 1, on a point that is never at the centre.
  struct Span {
    size_t from, to;
    double factor;
  };
  const Span spans[] = {{2, 49, 1.1},    {50, 200, 1.0},  {201, 249, 0.91},
                        {252, 299, 1.1}, {300, 450, 1.0}, {451, 500, 0.91}};
  for (const Span& s : spans)
    for (size_t n = s.from; n <= s.to; ++n)
      ASSERT_NEAR(Size(Frame(n).points[0]) / Size(Frame(n - 1).points[0]), s.factor, 1e-6)
          << "frame " << n;
  // Frame 250 writes the rings straight in at 1/100, without exchanging axes.
  for (size_t n = 0; n < 44; ++n) {
    SCOPED_TRACE(testing::Message() << "point " << n + 1);
    const SpritePoint3& p = Frame(250).points[n];
    const Vec3& r = run_->rings[n];
    EXPECT_EQ(p.X, float(r.x / 100.0));
    EXPECT_EQ(p.Y, float(r.y / 100.0));
    EXPECT_EQ(p.Z, float(r.z / 100.0));
    EXPECT_NEAR(Frame(251).points[n].Y, r.y * 0.011, 1e-8);
  }
  EXPECT_EQ(Frame(250).counters.size, 0);
  EXPECT_EQ(Frame(250).counters.direction, 1);
  EXPECT_EQ(Frame(200).counters.direction, -1);
  EXPECT_EQ(Frame(450).counters.direction, -1);
  EXPECT_NE(Frame(249).points[0].Y, float(run_->rings[0].y / 100.0));
}

TEST_F(PointCloudRun, EggsAreSortedByTheirDepthUnderTheFramesMatrix) {
  for (size_t n = 1; n <= 500; n += 7) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    const CloudSample& s = Frame(n);
    // Turned about z by n degrees (x toward y), then about x by 2n (y toward z); the
    // depth is the third coordinate the point ends at.
    const double a = double(n) * std::numbers::pi / 180, b = 2 * double(n) * std::numbers::pi / 180;
    auto turned = [&](double x, double y, double z) {
      const double y1 = x * std::sin(a) + y * std::cos(a);
      return std::array{x * std::cos(a) - y * std::sin(a), y1 * std::cos(b) - z * std::sin(b),
                        y1 * std::sin(b) + z * std::cos(b)};
    };
    for (int axis = 0; axis < 3; ++axis) {
      const auto want = turned(axis == 0, axis == 1, axis == 2);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(s.pass(axis, c), want[size_t(c)], 1e-6);
      // Turned only, not moved.
      ASSERT_EQ(s.pass(3, axis), 0.0f);
      ASSERT_EQ(s.pass(axis, 3), 0.0f);
    }
    std::set<int16_t> seen(s.order.begin(), s.order.end());
    ASSERT_EQ(seen.size(), 44u);
    ASSERT_EQ(*seen.begin(), 0);
    ASSERT_EQ(*seen.rbegin(), 43);
    for (size_t k = 0; k < 44; ++k) {
      const SpritePoint3& p = s.points[k];
      ASSERT_NEAR(s.depth[k], turned(p.X, p.Y, p.Z)[2], 1e-6 * (1 + Size(p)));
      if (k > 0) {
        ASSERT_LE(s.depth[size_t(s.order[k - 1])], s.depth[size_t(s.order[k])]);
      }
    }
  }
}

TEST_F(PointCloudRun, TheNearestEggIsDrawnLastOnTop) {
  for (size_t shown : {size_t(31), size_t(260), size_t(360)}) {
    SCOPED_TRACE(testing::Message() << "picture of frame " << shown - 1);
    const CloudSample& s = Frame(shown - 1);
    const Picture& picture = Frame(shown).picture;
    int16_t sx, sy;
    ASSERT_TRUE(s.points[size_t(s.order[0])].Project(s.pass, s.viewport, sx, sy));
    int drawn = 0;
    for (int c = 1; c <= assets::kEggWidth; ++c)
      for (int r = 1; r <= assets::kEggHeight; ++r) {
        uint8_t colour = assets::EggImage[size_t(c)][size_t(r)];
        int x = sx + 8 + c - 1, y = sy + 9 + r - 1;
        if (colour == 103 || x < 0 || x > 319 || y < 0 || y > 199) continue;
        ++drawn;
        ASSERT_EQ(picture[size_t(x + 320 * y)], colour) << "egg pixel " << c << "," << r;
      }
    EXPECT_GT(drawn, 100);
  }
}

TEST(SortByDepth, ExchangesOnlyOnAStrictlyGreaterDepth) {
  testkit::TestMachine tm;
  struct Case {
    const char* name;
    std::map<int, float> depths;  // the others are 10
    std::vector<int16_t> head;    // the start of the order; the rest ascending after it
  };
  const Case cases[] = {
      {"all equal: nothing moves", {}, {}},
      {"one nearer point comes first", {{5, 1}}, {5, 1, 2, 3, 4, 0}},
      // Not a stable sort: 0 and 1 are equal, but 0 is exchanged with 2 and ends after 1.
      {"equal depths change order through a third", {{0, 1}, {1, 1}, {2, 0}}, {2, 1, 0}},
      {"equal depths are not exchanged with each other", {{0, 11}, {1, 11}}, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame::PointDepth.fill(10);
    for (auto [n, d] : c.depths) frame::PointDepth[size_t(n)] = d;
    frame::SortByDepth();
    for (size_t k = 0; k < c.head.size(); ++k)
      EXPECT_EQ(frame::DrawOrder[k], c.head[k]) << "place " << k;
    for (size_t k = 1; k < 44; ++k)
      EXPECT_LE(frame::PointDepth[size_t(frame::DrawOrder[k - 1])],
                frame::PointDepth[size_t(frame::DrawOrder[k])]);
  }
  // Strictly falling depths come out reversed.
  for (size_t n = 0; n < 44; ++n) frame::PointDepth[n] = float(100 - n);
  frame::SortByDepth();
  for (size_t k = 0; k < 44; ++k) EXPECT_EQ(frame::DrawOrder[k], int16_t(43 - k));
}

TEST(PointCloud, AKeyDuringTheTrailStillShowsTheCloudsFirstFrame) {
  const auto scenes = frame::SceneSequence();
  auto at = std::find_if(scenes.begin(), scenes.end(), [](const frame::Scene& s) {
    return std::string(s.name) == "DotTrailPrelude";
  });
  ASSERT_NE(at, scenes.end());
  ASSERT_NE(at + 1, scenes.end());
  ASSERT_EQ(std::string((at + 1)->name), "PointCloud");
  scenetest::ProbeHost host;
  host.keep = [](uint32_t) { return false; };
  int trailFrames = 0;
  Picture switchOffStart;
  host.probe = [&](pc::Machine& machine, const pc::RetraceView& view) {
    if (view.scene == "DotTrailPrelude" && ++trailFrames == 100) machine.GetKeyboard().Push(0x1E61);
    if (view.scene == "SwitchOffEnding" && switchOffStart.empty())
      switchOffStart.assign(view.pixels, view.pixels + pc::kFrameBytes);
  };
  bool ended = false;
  pc::Machine machine({}, host);
  machine.Run([&] {
    frame::Startup();
    ended = frame::RunSequence(std::span<const frame::Scene>(&*at, 2));
  });
  EXPECT_TRUE(ended);
  EXPECT_EQ(trailFrames, 100);
  // The clearing, the colours' retrace and the first frame.
  EXPECT_EQ(scenes::FramesOf(host, "PointCloud"), 3u);
  EXPECT_EQ(frame::CloudState.frame, 1);
  // The switch-off starts from the cloud's first frame: eggs on black in the middle.
  ASSERT_FALSE(switchOffStart.empty());
  EXPECT_TRUE(std::any_of(switchOffStart.begin() + 320 * 50, switchOffStart.begin() + 320 * 150,
                          [](uint8_t p) { return p != 0; }));
}
