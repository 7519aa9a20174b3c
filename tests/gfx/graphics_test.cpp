#include "gfx/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/vga.h"
#include "testkit/testkit.h"

using namespace gfx;
using Pixels = std::set<std::pair<int, int>>;

namespace {

// The pixels of the active page that hold colour c.
Pixels PixelsOf(uint8_t c) {
  Pixels set;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (GetPixel(int16_t(x), int16_t(y)) == c) set.insert({x, y});
  return set;
}

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGraphics(2);
    SetActivePage(1);
  }
  testkit::TestMachine tm;
};

}  // namespace

TEST_F(Graphics, LinesHaveTheirExactPixels) {
  struct Case {
    int16_t x1, y1, x2, y2;
    Pixels expected;
  };
  const Case cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},  // the tie at the first step goes diagonal
      {2, 1, 0, 0, {{2, 1}, {1, 0}, {0, 0}}},  // and so the reverse line differs
      {5, 5, 5, 5, {{5, 5}}},
      {10, 10, 13, 13, {{10, 10}, {11, 11}, {12, 12}, {13, 13}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {7, 3, 4, 3, {{4, 3}, {5, 3}, {6, 3}, {7, 3}}},
  };
  for (const Case& c : cases) {
    SetColor(0);
    FillRect(0, 0, 319, 199);
    SetColor(9);
    DrawLine(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(PixelsOf(9), c.expected) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
}

TEST_F(Graphics, RectanglesAreInclusiveAndNeverReordered) {
  struct Case {
    int16_t x1, y1, x2, y2;
    size_t count;
  };
  const Case cases[] = {{3, 3, 3, 3, 1},
                        {5, 5, 4, 10, 0},
                        {5, 10, 9, 9, 0},
                        {0, 0, 319, 199, pc::kFrameBytes},
                        {2, 4, 6, 5, 10}};
  for (const Case& c : cases) {
    SetColor(0);
    FillRect(0, 0, 319, 199);
    SetColor(7);
    FillRect(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(PixelsOf(7).size(), c.count) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
}

TEST_F(Graphics, ClippedPixelsStayOnTheScreen) {
  const std::pair<int16_t, int16_t> outside[] = {{-1, 0}, {320, 0}, {0, -1}, {0, 200}, {-32768, 5}};
  for (auto [x, y] : outside) PutPixelClipped(x, y, 5);
  EXPECT_TRUE(PixelsOf(5).empty());
  PutPixelClipped(319, 199, 5);
  EXPECT_EQ(PagePixels(1)[63999], 5);
}

TEST_F(Graphics, OffsetsWrapIn16BitsAndPastThePageAreIgnored) {
  PutPixel(-1, 1, 3);  // 0xFFFF + 320 wraps to 319
  EXPECT_EQ(PagePixels(1)[319], 3);
  PutPixel(0, 200, 4);  // offset 64,000: past the page
  EXPECT_EQ(PixelsOf(4).size(), 0u);
  EXPECT_EQ(GetPixel(0, 200), 0);
}

TEST_F(Graphics, CopyPageMovesEveryByteAndCostsItsTime) {
  uint8_t* one = PagePixels(1);
  for (uint32_t i = 0; i < pc::kFrameBytes; ++i) one[i] = uint8_t(i * 7);
  int64_t before = pc::Now();
  CopyPage(1, 2);
  int64_t memoryCopy = pc::Now() - before;
  EXPECT_EQ(0, std::memcmp(PagePixels(2), one, pc::kFrameBytes));
  before = pc::Now();
  CopyPage(1, 0);
  int64_t displayWrite = pc::Now() - before;
  EXPECT_EQ(0, std::memcmp(pc::DisplayMemory(), one, pc::kFrameBytes));
  // 64,000 bytes at 40 MB/s and at 10 MB/s.
  EXPECT_EQ(memoryCopy, 1'600'000);
  EXPECT_EQ(displayWrite, 6'400'000);
  CopyPage(2, 2);
  EXPECT_EQ(0, std::memcmp(PagePixels(2), one, pc::kFrameBytes));
}

TEST_F(Graphics, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
  auto retraceStart = [](int64_t k) { return k * pc::kRetracePeriodNum / pc::kRetracePeriodDen; };
  WaitRetrace();
  int64_t first = pc::Now();
  int64_t k = first * pc::kRetracePeriodDen / pc::kRetracePeriodNum;
  EXPECT_GE(first, retraceStart(k));
  EXPECT_LE(first - retraceStart(k), 5'000);  // a few port reads after its start
  // Called during the retrace, it waits for the next one.
  WaitRetrace();
  EXPECT_GE(pc::Now(), retraceStart(k + 1));
  EXPECT_LE(pc::Now() - retraceStart(k + 1), 5'000);
}

TEST(GraphicsLifecycle, InitWithNoPagesSelectsTheDisplay) {
  testkit::TestMachine tm;
  InitGraphics(0);
  EXPECT_EQ(pc::VideoMode(), 0x13);
  EXPECT_EQ(PageCount, 0);
  EXPECT_EQ(ActivePage, 0);
  EXPECT_EQ(pc::HeapUsed(), 0u);
  EXPECT_EQ(PagePixels(0), pc::DisplayMemory());
  EXPECT_EQ(PagePixels(1), nullptr);
  PutPixel(10, 10, 1);
  EXPECT_EQ(pc::DisplayMemory()[3210], 1);
  SetActivePage(1);  // not allocated: drawing there does nothing
  PutPixel(10, 10, 2);
  EXPECT_EQ(GetPixel(10, 10), 0);
  EXPECT_EQ(pc::DisplayMemory()[3210], 1);
}

TEST(GraphicsLifecycle, TooManyPagesEndWithHeapOverflow) {
  pc::MachineConfig config;
  config.heapBytes = 3 * pc::kFrameBytes;
  testkit::TestMachine tm(config);
  int status = tm.Run([] {
    InitGraphics(4);
    ADD_FAILURE() << "the fourth page must not be handed out";
  });
  EXPECT_EQ(status, 203);
  EXPECT_EQ(pc::VideoMode(), 0x13);  // still in graphics mode
  EXPECT_NE(tm.Console().find("Runtime error 203"), std::string::npos);
}

TEST(GraphicsLifecycle, CloseReturnsToTextModeAndReleasesThePages) {
  testkit::TestMachine tm;
  InitGraphics(2);
  EXPECT_EQ(pc::HeapUsed(), 128000u);
  CloseGraphics();
  EXPECT_EQ(pc::VideoMode(), 3);
  EXPECT_EQ(pc::HeapUsed(), 0u);
  EXPECT_EQ(PageCount, 2);
  SetActivePage(1);
  PutPixel(0, 0, 1);  // released: ignored, not a write into freed memory
  EXPECT_EQ(GetPixel(0, 0), 0);
}

// Random coordinates thrown at every drawing operation on every page index change
// nothing outside the page drawn on: not the other pages, not the bytes just around a
// page (the heap pages are moved into one guarded block for it), not the VGA's own state
// beside display memory, where no sanitizer would see a stray write.
TEST(GraphicsLifecycle, RandomCoordinatesNeverLeaveThePages) {
  testkit::TestMachine tm;
  InitGraphics(2);
  constexpr size_t kGuard = 4096;
  constexpr uint8_t kGuardByte = 0xA5;
  std::vector<uint8_t> block(kGuard + 2 * (pc::kFrameBytes + kGuard), kGuardByte);
  uint8_t* heapPixels[3] = {};
  for (int p = 1; p <= 2; ++p) {
    heapPixels[p] = PageTable[size_t(p)].pixels;
    PageTable[size_t(p)].pixels =
        block.data() + kGuard + size_t(p - 1) * (pc::kFrameBytes + kGuard);
    std::memset(PageTable[size_t(p)].pixels, 0, pc::kFrameBytes);
  }
  pc::Vga& vga = tm.machine().GetVga();
  const auto dac = vga.Dac();
  const uint8_t mode = vga.Mode();

  // Every page's bytes, page 0 first.
  auto pages = [] {
    std::vector<std::vector<uint8_t>> all;
    for (uint16_t p = 0; p <= 2; ++p)
      all.emplace_back(PagePixels(p), PagePixels(p) + pc::kFrameBytes);
    return all;
  };
  int changedTargets = 0;
  // Nothing but page target (none when above 2) changed since before.
  auto check = [&](const std::vector<std::vector<uint8_t>>& before, unsigned target,
                   const char* what, int i) {
    auto after = pages();
    for (unsigned p = 0; p <= 2; ++p) {
      if (p == target) {
        changedTargets += after[p] != before[p];
        continue;
      }
      ASSERT_TRUE(after[p] == before[p])
          << what << " on page " << target << " changed page " << p << " (step " << i << ")";
    }
    // The guards: before page 1, between the pages, after page 2.
    for (size_t g = 0; g < 3; ++g) {
      const uint8_t* guard = block.data() + g * (pc::kFrameBytes + kGuard);
      ASSERT_TRUE(std::all_of(guard, guard + kGuard, [](uint8_t v) { return v == kGuardByte; }))
          << what << " wrote beside a page (step " << i << ")";
    }
    ASSERT_TRUE(vga.Dac() == dac) << what << " wrote into the colour table (step " << i << ")";
    ASSERT_EQ(vga.Mode(), mode) << what << " (step " << i << ")";
  };

  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(-32768, 32767), near(-400, 700);
  auto coord = [&] { return int16_t(rng() % 2 ? any(rng) : near(rng)); };
  for (int i = 0; i < 1500; ++i) {
    uint8_t page = uint8_t(rng() % 14);
    SetActivePage(page);
    SetColor(uint8_t(rng() | 1));
    auto before = pages();
    PutPixel(coord(), coord(), uint8_t(rng() | 1));
    PutPixelClipped(coord(), coord(), uint8_t(rng() | 1));
    (void)GetPixel(coord(), coord());
    if (i % 10 == 0) {
      int16_t x = coord(), y = coord();
      FillRect(x, y, int16_t(x + rng() % 300), int16_t(y + rng() % 300));
    }
    if (i % 3 == 0) DrawLine(coord(), coord(), coord(), coord());
    check(before, page, "drawing", i);
    if (i % 25 == 0) {
      uint16_t source = uint16_t(rng() % 20), destination = uint16_t(rng() % 20);
      before = pages();
      CopyPage(source, destination);
      check(before, destination, "CopyPage", i);
    }
  }
  // The walk did draw: the check above saw the pages change where they may.
  EXPECT_GT(changedTargets, 100);
  for (int p = 1; p <= 2; ++p) PageTable[size_t(p)].pixels = heapPixels[p];
}
