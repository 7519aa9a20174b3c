/*
 * Draws sprites and moves whole pages on an emulated machine, then compares the result pixel by
 * pixel with what plain arithmetic predicts. For clipping, the images are filled with position
 * codes, so a pixel on page 1 tells which image row or column landed there. For page moves, each
 * row carries its own number, so a moved row names its source. Sprites go to page 1, page 2 is a
 * control or the scrolled background, and page 0 is the display. Pages keep their contents between
 * cases, so whatever is compared has to be refilled first.
 */
#include "effects/blitters.h"

#include <functional>

#include "fixtures.h"
#include "pc/clock.h"

using namespace fx;

namespace {

// Every image gets a value that names its row (or its column), never a key colour; the two
// hen frames differ.
enum class Axis { Row, Column };

// Bases 20 and 120 keep the codes clear of both key colours, 15 and 103, and of the 0 that page 1
// is cleared to. Columns wrap at 80 because 20 + 83 would be 103; the largest code, 120 + 79 =
// 199, still fits a byte. A wrapped code no longer rises steadily, so the wide banner and nest are
// checked by row only.
void EncodeImages(Axis axis) {
  auto by = [axis](int base) {
    // Both values are captured by copy because the returned function outlives the call that made
    // it.
    return [axis, base](int c, int r) { return base + (axis == Axis::Row ? r : c % 80); };
  };
  FillImage(assets::BannerImage, by(20));
  FillImage(assets::NestImage, by(20));
  FillImage(assets::NestFrontImage, by(20));
  FillImage(assets::EggImage, by(20));
  FillImage(assets::BrokenEggImage, by(20));
  FillImage(assets::HenImage[1], by(20));
  // The second frame lies 100 above the first, so a hen taken from the wrong frame is off by 100.
  FillImage(assets::HenImage[2], by(120));
}

struct Rect {
  int x0, y0, x1, y1;  // inclusive; x1 < x0 for none
  bool Holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
// With x1 left of x0, Holds is false everywhere and the whole page is expected to stay 0.
constexpr Rect kNothing{0, 0, -1, -1};

// The first value belongs to the first visible row or column, not to the image's own edge. The
// banner at y -10 loses rows 1..10, so screen row 0 holds 20 + 11 = 31 and row 22 holds 31 + 22 =
// 53, image row 33. The mirrored hen counts down: 80 (column 60) at x 105 falls to 80 - 59 = 21
// (column 1) at x 164.
struct ClipCase {
  const char* what;
  std::function<void()> draw;
  Axis axis;
  Rect written;  // the screen pixels written, all others untouched
  int first;     // value at the rectangle's top (Row) or left (Column) edge
  int step;      // change of the value per pixel down or right
};

using effects::DrawBanner, effects::DrawNest, effects::DrawNestFront, effects::DrawEgg,
    effects::DrawBrokenEgg, effects::DrawHen;

// Image indices start at 1, so a sprite at x -20 shows column 21 at the screen's left edge. The
// egg's "wholly" cases sit on the first position with nothing visible: at x -16 its sixteenth
// column falls on x -1, and at y -19 its nineteenth row falls on y -1.
const ClipCase kClipCases[] = {
    {"banner at y -10: rows 11..33",
     [] { DrawBanner(10, -10); },
     Axis::Row,
     {10, 0, 260, 22},
     31,
     1},
    {"banner at y 180: rows 1..20",
     [] { DrawBanner(10, 180); },
     Axis::Row,
     {10, 180, 260, 199},
     21,
     1},
    {"banner below the screen", [] { DrawBanner(0, 200); }, Axis::Row, kNothing, 0, 0},
    {"nest at y -30: rows 31..41", [] { DrawNest(100, -30); }, Axis::Row, {100, 0, 176, 10}, 51, 1},
    {"nest at the bottom", [] { DrawNest(243, 159); }, Axis::Row, {243, 159, 319, 199}, 21, 1},
    {"nest front at x -20: columns 21..45",
     [] { DrawNestFront(-20, 50); },
     Axis::Column,
     {0, 50, 24, 70},
     41,
     1},
    {"nest front off the bottom right",
     [] { DrawNestFront(300, 190); },
     Axis::Column,
     {300, 190, 319, 199},
     21,
     1},
    {"nest front off the top left",
     [] { DrawNestFront(-40, -20); },
     Axis::Row,
     {0, 0, 4, 0},
     41,
     1},
    {"nest front wholly right", [] { DrawNestFront(320, 0); }, Axis::Row, kNothing, 0, 0},
    {"egg off the left and bottom",
     [] { DrawEgg(-8, 190); },
     Axis::Column,
     {0, 190, 7, 199},
     29,
     1},
    {"egg off the right and top", [] { DrawEgg(312, -10); }, Axis::Row, {312, 0, 319, 8}, 31, 1},
    {"egg wholly left", [] { DrawEgg(-16, 50); }, Axis::Row, kNothing, 0, 0},
    {"egg wholly above", [] { DrawEgg(50, -19); }, Axis::Row, kNothing, 0, 0},
    {"egg wholly right", [] { DrawEgg(320, 50); }, Axis::Row, kNothing, 0, 0},
    {"egg wholly below", [] { DrawEgg(50, 200); }, Axis::Row, kNothing, 0, 0},
    {"broken egg off the bottom right",
     [] { DrawBrokenEgg(300, 180); },
     Axis::Column,
     {300, 180, 319, 199},
     21,
     1},
    {"broken egg wholly off the top left", [] { DrawBrokenEgg(-29, -26); }, Axis::Row, kNothing, 0,
     0},
    {"hen as stored", [] { DrawHen(1, 100, 20, 1); }, Axis::Column, {100, 20, 159, 72}, 21, 1},
    {"hen mirrored: column 60 at x+5, column 1 at x+64",
     [] { DrawHen(1, 100, 20, 2); },
     Axis::Column,
     {105, 20, 164, 72},
     80,
     -1},
    {"any facing but 1 mirrors",
     [] { DrawHen(2, 100, 20, 0); },
     Axis::Column,
     {105, 20, 164, 72},
     180,
     -1},
    {"hen frame 2 at y -30", [] { DrawHen(2, 0, -30, 1); }, Axis::Row, {0, 0, 59, 22}, 151, 1},
    {"hen at y 190", [] { DrawHen(1, 260, 190, 1); }, Axis::Row, {260, 190, 319, 199}, 21, 1},
    {"hen frame 0 draws nothing", [] { DrawHen(0, 100, 20, 1); }, Axis::Row, kNothing, 0, 0},
    {"hen frame 3 draws nothing", [] { DrawHen(3, 100, 20, 1); }, Axis::Row, kNothing, 0, 0},
};

}  // namespace

TEST_F(Effects, BlittersPlaceAndClipTheirImages) {
  for (const ClipCase& c : kClipCases) {
    SCOPED_TRACE(c.what);
    // Recoded for every case, since the axis can differ from the case before.
    EncodeImages(c.axis);
    // No image code is 0, so a pixel missing inside the rectangle is caught as surely as one
    // written outside it.
    Fill(1, 0);
    Fill(2, 9);
    c.draw();
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int expected = 0;
        if (c.written.Holds(x, y))
          expected = c.first + c.step * (c.axis == Axis::Row ? y - c.written.y0 : x - c.written.x0);
        // Every mismatch is counted, but only the first five are printed; the total is reported
        // after the loops.
        if (At(1, x, y) != expected && wrong++ < 5)
          ADD_FAILURE() << "(" << x << ", " << y << ") holds " << int(At(1, x, y)) << ", not "
                        << expected;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Snapshot(2), PageBytes(pc::kFrameBytes, 9)) << "only the active page is drawn on";
  }
}

// Element (c, r) of an image lands at screen (c - 1, r - 1), so the odd pixel at (2, 1) is read
// back at (1, 0). Background 5, the two key colours and 77 all differ, which lets each check tell
// a skipped pixel from a written one.
TEST_F(Effects, EachBlitterSkipsExactlyItsOwnKeyColour) {
  struct Case {
    const char* what;
    std::function<void()> fill;
    std::function<void()> draw;
    uint8_t key, otherKey;
  };
  // Key colour where c + r is even, the other key colour at (2, 1), the rest colour 77.
  auto pattern = [](uint8_t key, uint8_t other) {
    // The sum at (2, 1) is odd, so the other key colour replaces a 77 there and the pattern of key
    // pixels stays whole.
    return [=](int c, int r) { return c == 2 && r == 1 ? other : (c + r) % 2 == 0 ? key : 77; };
  };
  const Case cases[] = {
      {"banner", [&] { FillImage(assets::BannerImage, pattern(15, 103)); },
       [] { DrawBanner(0, 0); }, 15, 103},
      {"nest", [&] { FillImage(assets::NestImage, pattern(103, 15)); }, [] { DrawNest(0, 0); }, 103,
       15},
      {"nest front", [&] { FillImage(assets::NestFrontImage, pattern(15, 103)); },
       [] { DrawNestFront(0, 0); }, 15, 103},
      {"egg", [&] { FillImage(assets::EggImage, pattern(103, 15)); }, [] { DrawEgg(0, 0); }, 103,
       15},
      {"broken egg", [&] { FillImage(assets::BrokenEggImage, pattern(103, 15)); },
       [] { DrawBrokenEgg(0, 0); }, 103, 15},
      {"hen", [&] { FillImage(assets::HenImage[1], pattern(15, 103)); },
       [] { DrawHen(1, 0, 0, 1); }, 15, 103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fill();
    Fill(1, 5);
    c.draw();
    EXPECT_EQ(At(1, 1, 0), c.otherKey) << "the other key colour is an ordinary colour here";
    EXPECT_EQ(At(1, 0, 0), 5) << "key pixel written";
    EXPECT_EQ(At(1, 1, 1), 5) << "key pixel written";
    EXPECT_EQ(At(1, 0, 1), 77);
    EXPECT_EQ(At(1, 2, 1), 77);
  }
}

namespace {

// Page 1 and page 2 rows hold 1 + their row number; the display holds 255.
void MarkRows() {
  // The marks run from 1 to 200, so none can be mistaken for the 255 on the display.
  for (int y = 0; y < 200; ++y) {
    std::memset(Page(1) + 320 * y, 1 + y, 320);
    std::memset(Page(2) + 320 * y, 1 + y, 320);
  }
  Fill(0, 255);
}

// The value every row of a page holds, or -1 where a row is not uniform.
std::vector<int> RowValues(uint16_t page) {
  std::vector<int> rows(200);
  for (int y = 0; y < 200; ++y) {
    rows[size_t(y)] = At(page, 0, y);
    // A row once set to -1 stays there, because no byte compares equal to -1.
    for (int x = 1; x < 320; ++x)
      if (At(page, x, y) != rows[size_t(y)]) rows[size_t(y)] = -1;
  }
  return rows;
}

}  // namespace

// With n = 137, ShowPageFromRow puts work rows 137..199 on display rows 0..62, and ShowPageAtRow
// puts work rows 0..62 on display rows 137..199. An offset of 200 leaves no row to show, and
// offsets outside 0..200 must change nothing.
TEST_F(Effects, ShowPageMovesTheWorkPageWithAnOffset) {
  struct Case {
    void (*move)(int16_t);
    int16_t n;
    int (*expected)(int row, int n);  // the work page row shown in a display row, or -1 unchanged
  };
  auto fromRow = [](int row, int n) { return row <= 199 - n ? row + n : -1; };
  auto atRow = [](int row, int n) { return row >= n ? row - n : -1; };
  auto unchanged = [](int, int) { return -1; };
  const Case cases[] = {
      {effects::ShowPageFromRow, 0, fromRow},    {effects::ShowPageFromRow, 1, fromRow},
      {effects::ShowPageFromRow, 137, fromRow},  {effects::ShowPageFromRow, 199, fromRow},
      {effects::ShowPageFromRow, 200, fromRow},  {effects::ShowPageAtRow, 0, atRow},
      {effects::ShowPageAtRow, 1, atRow},        {effects::ShowPageAtRow, 137, atRow},
      {effects::ShowPageAtRow, 199, atRow},      {effects::ShowPageAtRow, 200, atRow},
      {effects::ShowPageFromRow, -1, unchanged}, {effects::ShowPageFromRow, 201, unchanged},
      {effects::ShowPageAtRow, -1, unchanged},   {effects::ShowPageAtRow, 32767, unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.move == effects::ShowPageFromRow ? "FromRow " : "AtRow ") << c.n);
    MarkRows();
    c.move(c.n);
    std::vector<int> expected(200);
    for (int row = 0; row < 200; ++row) {
      int source = c.expected(row, c.n);
      // A display row that receives nothing keeps its 255; any other holds its source row's number
      // plus one.
      expected[size_t(row)] = source < 0 ? 255 : 1 + source;
    }
    EXPECT_EQ(RowValues(0), expected);
    // Page 2 was marked like page 1 and serves here as the untouched copy to compare with.
    EXPECT_EQ(RowValues(1), RowValues(2)) << "the work page is only read";
  }
}

// Offsets i and 200 - i split the display without gap or overlap. For 73, rows 0..126 show work
// rows 73..199, and rows 127..199 show work rows 0..72. A gap would leave 255 behind.
TEST_F(Effects, TheTwoShowsTogetherRollTheWorkPage) {
  for (int i : {0, 1, 73, 199, 200}) {
    MarkRows();
    effects::ShowPageFromRow(int16_t(i));
    effects::ShowPageAtRow(int16_t(200 - i));
    std::vector<int> expected(200);
    for (int row = 0; row < 200; ++row) expected[size_t(row)] = 1 + (row + i) % 200;
    EXPECT_EQ(RowValues(0), expected) << "rolled by " << i;
  }
}

// The clock is virtual, so costs can be compared for equality. Full copies to the display and
// within memory are timed first, as their rates may differ, and each move must then cost its share
// of the 200 rows.
TEST_F(Effects, PageMovesAreChargedLikeAPageCopy) {
  MarkRows();
  int64_t before = pc::Now();
  gfx::CopyPage(1, 0);
  const int64_t wholeToDisplay = pc::Now() - before;
  before = pc::Now();
  gfx::CopyPage(2, 1);
  const int64_t wholeInMemory = pc::Now() - before;
  struct Case {
    void (*move)();
    int64_t expected;
  };
  // The scrolls move 198 and 99 rows. Multiplying before dividing keeps the integer division from
  // losing more than the final fraction.
  const Case cases[] = {
      {[] { effects::ShowPageFromRow(0); }, wholeToDisplay},
      {[] { effects::ShowPageAtRow(100); }, wholeToDisplay / 2},
      {[] { effects::ShowPageFromRow(200); }, 0},
      {effects::ScrollBackgroundUp, wholeInMemory * 198 / 200},
      {effects::ScrollLowerBackgroundUp, wholeInMemory * 99 / 200},
  };
  for (const Case& c : cases) {
    before = pc::Now();
    c.move();
    EXPECT_EQ(pc::Now() - before, c.expected);
  }
}

TEST_F(Effects, BackgroundScrollsMoveEachRowOnceAndKeepTheirLastRows) {
  MarkRows();
  effects::ScrollBackgroundUp();
  std::vector<int> expected(200);
  // Each moved row must take the mark that stood two rows below it before the scroll; copying from
  // the bottom upwards would smear rows that had already been overwritten.
  for (int row = 0; row < 200; ++row) expected[size_t(row)] = 1 + (row <= 197 ? row + 2 : row);
  EXPECT_EQ(RowValues(2), expected);
  EXPECT_EQ(expected[196], expected[198]);  // rows 196 and 197 now copy the two kept rows
  EXPECT_EQ(expected[197], expected[199]);

  // The first scroll changed page 2, so its marks are laid down again.
  MarkRows();
  effects::ScrollLowerBackgroundUp();
  for (int row = 0; row < 200; ++row)
    expected[size_t(row)] = 1 + (row >= 100 && row <= 198 ? row + 1 : row);
  EXPECT_EQ(RowValues(2), expected);
  EXPECT_EQ(RowValues(0), std::vector<int>(200, 255)) << "only the background page moves";
}
