// The wireframe sphere, run on the headless machine and sampled at every retrace.
#include "frame/sphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "effects/floor.h"
#include "frame/frame.h"
#include "gfx/graphics.h"
#include "pc/keyboard.h"
#include "pc/vga.h"
#include "probe_host.h"

using namespace math3d;

namespace {

constexpr uint8_t kOldFloor = 250;  // what the announcement left on page 2, as a marker

// The state at the retrace of one sphere frame: counters and matrices of that frame, the
// colour table and the picture of the frame before.
struct Sample {
  frame::SphereCounters counters;
  Matrix4 view, base;
  float equatorX;  // point (5, 1)
  std::array<uint8_t, 768> dac;
  std::vector<uint8_t> picture;
};

struct SphereRun {
  bool aborted = false;
  std::vector<Sample> frames;  // frame N at N - 1
  Sample after;                // the retrace of the closing ClearPages
  std::vector<uint8_t> displayAtEnd;
  std::array<uint8_t, 768> dacAtEnd{};
  bool keyWaitingAtEnd = false;
  // As built, at the first frame: the points, and the edges as pairs of point indices
  // (10 * ring + meridian, from 0).
  std::array<std::array<Point3, 20>, 9> points{};
  std::vector<std::pair<long, long>> rings, meridians;
};

long PointIndex(const Point3* p) {
  long k = long(p - &frame::SpherePoints[0][0]);
  return k / 20 * 10 + k % 20;
}

bool KeepPicture(size_t frame) {
  static const std::vector<size_t> kept = {2, 3, 60, 73, 74, 113, 200, 300, 400, 500};
  return std::find(kept.begin(), kept.end(), frame) != kept.end();
}

// keyAtFrame 0: no key.
SphereRun RunSphere(size_t keyAtFrame = 0) {
  SphereRun run;
  scenetest::ProbeHost host;
  host.keep = [](uint32_t) { return false; };
  bool started = false;
  host.probe = [&](pc::Machine& machine, const pc::RetraceView& view) {
    const frame::SphereCounters& s = frame::SphereState;
    if (!started || s.turn == 0) return;
    Sample sample{s, frame::ViewMatrix, frame::BaseMatrix, frame::SpherePoints[4][0].X, {}, {}};
    std::copy(view.dac, view.dac + 768, sample.dac.begin());
    size_t number = size_t(s.turn / 2);
    if (number == run.frames.size() + 1) {
      if (KeepPicture(number)) sample.picture.assign(view.pixels, view.pixels + pc::kFrameBytes);
      if (number == 1) {
        run.points = frame::SpherePoints;
        for (const auto& ring : frame::SphereRings)
          for (const Edge3& e : ring) run.rings.emplace_back(PointIndex(e.A), PointIndex(e.B));
        for (const auto& ring : frame::SphereMeridians)
          for (const Edge3& e : ring) run.meridians.emplace_back(PointIndex(e.A), PointIndex(e.B));
      }
      run.frames.push_back(std::move(sample));
      if (number == keyAtFrame) machine.GetKeyboard().Push(0x1E61);
    } else {
      run.after = std::move(sample);
    }
  };
  pc::Machine machine({}, host);
  machine.Run([&] {
    frame::Startup();
    gfx::SetActivePage(2);
    gfx::SetColor(kOldFloor);
    gfx::FillRect(0, 0, 319, 199);
    started = true;
    run.aborted = frame::WireSphere();
    run.displayAtEnd.assign(pc::DisplayMemory(), pc::DisplayMemory() + pc::kFrameBytes);
    gfx::ReadPalette(run.dacAtEnd);
    run.keyWaitingAtEnd = pc::KeyWaiting();
  });
  return run;
}

class WireSphereRun : public testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new SphereRun(RunSphere()); }
  static void TearDownTestSuite() { delete run_; }
  static const Sample& Frame(size_t n) { return run_->frames.at(n - 1); }
  static SphereRun* run_;
};
SphereRun* WireSphereRun::run_ = nullptr;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb Entry(const std::array<uint8_t, 768>& dac, int e) {
  return {dac[size_t(3 * e)], dac[size_t(3 * e + 1)], dac[size_t(3 * e + 2)]};
}
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

}  // namespace

TEST_F(WireSphereRun, Plays571FramesAndEndsOnClearedPages) {
  EXPECT_FALSE(run_->aborted);
  ASSERT_EQ(run_->frames.size(), 571u);
  EXPECT_EQ(run_->after.counters.turn, 1142);
  EXPECT_EQ(run_->after.counters.shrink, 221);
  EXPECT_TRUE(std::all_of(run_->displayAtEnd.begin(), run_->displayAtEnd.end(),
                          [](uint8_t p) { return p == 0; }));
  EXPECT_EQ(Entry(run_->dacAtEnd, 0), (Rgb{0, 0, 0}));
}

TEST_F(WireSphereRun, SetsItsRampAndTheFloorBluesOverBlack) {
  // Frame 1's pulse has already stepped the blues: entry 6 from 55 to 54.
  const std::map<int, Rgb> expected = {
      {0, {0, 0, 0}},     {1, {0, 0, 4}},     {5, {0, 0, 44}},    {6, {0, 0, 54}},
      {11, {0, 0, 4}},    {12, {0, 0, 0}},    {129, {0, 0, 0}},   {130, {0, 63, 0}},
      {155, {32, 63, 0}}, {179, {62, 63, 0}}, {180, {63, 63, 0}}, {205, {63, 32, 0}},
      {229, {63, 1, 0}},  {230, {0, 0, 0}},   {255, {0, 0, 0}},
  };
  for (const auto& [e, rgb] : expected) EXPECT_EQ(Entry(Frame(1).dac, e), rgb) << "entry " << e;
}

TEST_F(WireSphereRun, BuildsRingsInPlanesOfConstantZ) {
  const auto& p = run_->points;
  ASSERT_EQ(run_->rings.size(), 180u);
  ASSERT_EQ(run_->meridians.size(), 160u);
  for (long j = 0; j < 20; ++j) {
    SCOPED_TRACE(testing::Message() << "meridian " << j + 1);
    // The pole rings have no radius: all their points coincide on the Z axis.
    for (size_t pole : {size_t(0), size_t(8)}) {
      EXPECT_EQ(p[pole][size_t(j)].X, 0.0f);
      EXPECT_EQ(p[pole][size_t(j)].Y, 0.0f);
      EXPECT_EQ(p[pole][size_t(j)].Z, pole == 0 ? -1.0f : 1.0f);
    }
    for (long i = 0; i < 9; ++i) {
      EXPECT_EQ(p[size_t(i)][size_t(j)].Z, float(i - 4) / 4);
      EXPECT_EQ(p[size_t(i)][size_t(j)].W, 1.0f);
      EXPECT_EQ(run_->rings[size_t(20 * i + j)], std::make_pair(10 * i + j, 10 * i + (j + 1) % 20));
      if (i < 8) {
        EXPECT_EQ(run_->meridians[size_t(20 * i + j)],
                  std::make_pair(10 * i + j, 10 * (i + 1) + j));
      }
    }
  }
  // The constructor's order: X = r cos 18j, Y = r sin 18j. Meridian 5 is at 90 degrees;
  // ring 3 lies at u = -0.5 with r = cos 30.
  EXPECT_NEAR(p[4][4].X, 0.0, 1e-7);
  EXPECT_NEAR(p[4][4].Y, 1.0, 1e-7);
  EXPECT_NEAR(p[2][19].X, 0.8660254, 1e-7);
  EXPECT_NEAR(p[2][19].Y, 0.0, 2e-7);
  EXPECT_NEAR(p[2][0].X, 0.8660254 * 0.95105652, 1e-7);
  EXPECT_NEAR(p[2][0].Y, 0.8660254 * 0.30901699, 1e-7);
}

TEST_F(WireSphereRun, ColourBaseBouncesAndTiltSpeedsUp) {
  struct Case {
    size_t frame;
    int16_t colourBase, tilt;
  };
  const Case cases[] = {
      {1, 130, 1},    {14, 143, 14},  {15, 144, 16},  {29, 158, 44},   {30, 159, 47},
      {72, 201, 173}, {73, 202, 176}, {74, 201, 179}, {146, 129, 395}, {147, 130, 398},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame);
    EXPECT_EQ(Frame(c.frame).counters.colourBase, c.colourBase);
    EXPECT_EQ(Frame(c.frame).counters.tilt, c.tilt);
    EXPECT_EQ(Frame(c.frame).counters.turn, int16_t(2 * c.frame));
  }
  for (const Sample& s : run_->frames) {
    EXPECT_GE(s.counters.colourBase, 129);
    EXPECT_LE(s.counters.colourBase, 202);
  }
}

TEST_F(WireSphereRun, EdgeColoursStayOnTheRamp) {
  size_t pictures = 0;
  for (size_t n = 1; n <= run_->frames.size(); ++n) {
    const std::vector<uint8_t>& picture = Frame(n).picture;
    if (picture.empty()) continue;
    ++pictures;
    SCOPED_TRACE(testing::Message() << "picture of frame " << n - 1);
    int edges = 0;
    for (uint8_t p : picture) {
      if (p == 0 || p == kOldFloor || p <= 11) continue;
      ++edges;
      ASSERT_GE(p, 132);
      ASSERT_LE(p, 229);
    }
    EXPECT_GT(edges, 100);
  }
  EXPECT_GE(pictures, 8u);
}

TEST_F(WireSphereRun, FirstFrameIsDrawnOnBlackThenOverTheFloor) {
  const std::vector<uint8_t>& first = Frame(2).picture;   // frame 1's picture
  const std::vector<uint8_t>& second = Frame(3).picture;  // frame 2's
  auto has = [](const std::vector<uint8_t>& picture, auto pred) {
    return std::any_of(picture.begin(), picture.end(), pred);
  };
  EXPECT_FALSE(has(first, [](uint8_t p) { return p == kOldFloor || (p >= 1 && p <= 11); }));
  EXPECT_TRUE(has(first, [](uint8_t p) { return p >= 132; }));
  EXPECT_EQ(second[10 + 320 * 10], kOldFloor);
  // The first floor step's dash row has climbed to row 197.
  EXPECT_TRUE(std::any_of(second.begin() + 320 * 197, second.begin() + 320 * 198,
                          [](uint8_t p) { return p >= 1 && p <= 11; }));
}

TEST_F(WireSphereRun, BreathesFromFrame113AndTurnsAboutZFromFrame180) {
  struct Case {
    size_t frame;
    bool breathing, aboutZ;
  };
  const Case cases[] = {
      {112, false, false}, {113, true, false}, {179, true, false}, {180, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame);
    const Sample& s = Frame(c.frame);
    // What the frame should have composed: base, breathing, turn, tilt, applied in order.
    auto compose = [&](bool breathing, bool aboutZ) {
      Matrix4 m = s.base;
      if (breathing) {
        float swell = float(std::sin(s.counters.tilt / 30.0) * 0.5 + 1.2);
        MatMul(m, MakeScaling(swell, 1, swell), m);
      }
      float turn = DegToRad(s.counters.turn);
      MatMul(m, aboutZ ? MakeRotationZ(turn) : MakeRotationY(turn), m);
      MatMul(m, MakeRotationX(DegToRad(s.counters.tilt)), m);
      return m.m;
    };
    EXPECT_EQ(s.view.m, compose(c.breathing, c.aboutZ));
    EXPECT_NE(s.view.m, compose(!c.breathing, c.aboutZ));
    EXPECT_NE(s.view.m, compose(c.breathing, !c.aboutZ));
  }
  // The base is the view at distance 100 tilted by -45 degrees about x.
  Matrix4 base;
  MatMul(MakeViewMatrix(100), MakeRotationX(DegToRad(-45)), base);
  EXPECT_EQ(Frame(1).base.m, base.m);
}

TEST_F(WireSphereRun, ShrinksFromFrame351ByAGrowingRate) {
  // The shrink of frame N shows in the points at frame N + 1.
  auto factor = [](size_t n) {
    float next = n < 571 ? Frame(n + 1).equatorX : run_->after.equatorX;
    return double(next) / double(Frame(n).equatorX);
  };
  const std::pair<size_t, double> cases[] = {{1, 1.0},      {350, 1.0},    {351, 0.995},
                                             {352, 0.9949}, {520, 0.9781}, {571, 0.973}};
  for (const auto& [n, expected] : cases) EXPECT_NEAR(factor(n), expected, 3e-7) << "frame " << n;
  EXPECT_EQ(Frame(351).counters.shrink, 0);
  EXPECT_EQ(Frame(520).counters.shrink, 169);
}

TEST_F(WireSphereRun, FadesFromFrame521WhileThePulseGoesOn) {
  struct Case {
    size_t frame;  // 0: after the last frame
    Rgb green, yellow, red;
  };
  // The table read after frame 520 is lowered one step a frame from frame 521 on.
  const Case cases[] = {
      {520, {0, 63, 0}, {63, 63, 0}, {63, 1, 0}}, {521, {0, 63, 0}, {63, 63, 0}, {63, 1, 0}},
      {522, {0, 62, 0}, {62, 62, 0}, {62, 0, 0}}, {571, {0, 13, 0}, {13, 13, 0}, {13, 0, 0}},
      {0, {0, 12, 0}, {12, 12, 0}, {12, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame);
    const auto& dac = c.frame ? Frame(c.frame).dac : run_->after.dac;
    EXPECT_EQ(Entry(dac, 130), c.green);
    EXPECT_EQ(Entry(dac, 180), c.yellow);
    EXPECT_EQ(Entry(dac, 229), c.red);
  }
  // Each frame's pulse steps entry 6 by one from what the faded table left there, before
  // the frame is shown; the faded table written after it covers the step again.
  const int read = Entry(Frame(520).dac, 6).b;
  for (size_t n = 522; n <= 560; ++n) {
    int faded = std::max(read - int(n - 521), 0);
    EXPECT_EQ(std::abs(Entry(Frame(n).dac, 6).b - faded), 1) << "frame " << n;
  }
}

TEST(WireSphere, AKeyEndsTheSceneAtThatFramesTest) {
  SphereRun run = RunSphere(40);
  EXPECT_TRUE(run.aborted);
  EXPECT_EQ(run.frames.size(), 40u);
  EXPECT_EQ(run.frames.back().counters.turn, 80);
  // Ended without clearing: the display holds the last frame's sphere.
  EXPECT_TRUE(std::any_of(run.displayAtEnd.begin(), run.displayAtEnd.end(),
                          [](uint8_t p) { return p >= 132; }));
  EXPECT_TRUE(run.keyWaitingAtEnd);
}
