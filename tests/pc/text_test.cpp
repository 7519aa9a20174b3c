// The text screen: DOS console output through the BIOS teletype into the text memory,
// mode sets, and the text screen handed over at each retrace in text mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/vga.h"
#include "testkit/testkit.h"

namespace {

const pc::TextScreen& Screen() { return pc::Machine::Current().GetVga().Text(); }

// Row r's characters, trailing spaces dropped.
std::string Row(const pc::TextScreen& screen, int r) {
  std::string row;
  for (int c = 0; c < pc::kTextColumns; ++c) row += char(screen.Char(r, c));
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

struct Case {
  const char* name;
  std::string text;
  // The rows expected from the top (the rest blank), and the cursor.
  std::vector<std::string> rows;
  int cursorRow, cursorColumn;
};

std::string Lines(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

}  // namespace

TEST(TextScreen, ConsoleTextGoesOnTheScreenAsATeletypeWritesIt) {
  std::vector<std::string> scrolled;
  for (int i = 1; i <= 24; ++i) scrolled.push_back("line " + std::to_string(i));
  const std::string eighty(80, 'a');
  const Case cases[] = {
      {"a line ends with a carriage return and a line feed",
       "Sound card detected successfully.\n",
       {"Sound card detected successfully."},
       1,
       0},
      {"a carriage return goes back to column 0", "abc\rX", {"Xbc"}, 0, 1},
      {"backspace moves left, never past column 0", "ab\b\bX\b\b\bY", {"Yb"}, 0, 1},
      {"bell makes no mark", "a\ab", {"ab"}, 0, 2},
      {"a tab goes to the next multiple of 8", "a\tb\tc", {"a       b       c"}, 0, 17},
      {"column 80 wraps to the next row", eighty + "b", {eighty, "b"}, 1, 1},
      {"exactly 80 and a line end leave a blank row", eighty + "\n", {eighty, ""}, 2, 0},
      {"the line end of the last row scrolls the top row away", Lines(0, 25), scrolled, 24, 0},
      {"a wrap on the last row scrolls too", Lines(0, 24) + eighty + "z",
       [&] {
         std::vector<std::string> rows;
         for (int i = 1; i <= 23; ++i) rows.push_back("line " + std::to_string(i));
         rows.push_back(eighty);
         rows.push_back("z");
         return rows;
       }(),
       24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TestMachine tm;
    EXPECT_EQ(pc::ConsoleWrite(c.text), 0);
    const pc::TextScreen& screen = Screen();
    for (int r = 0; r < pc::kTextRows; ++r)
      EXPECT_EQ(Row(screen, r), size_t(r) < c.rows.size() ? c.rows[size_t(r)] : "") << "row " << r;
    EXPECT_EQ(screen.cursorRow, c.cursorRow);
    EXPECT_EQ(screen.cursorColumn, c.cursorColumn);
    // Grey on black everywhere, the rows scrolled in too.
    for (size_t i = 1; i < pc::kTextBytes; i += 2) ASSERT_EQ(screen.cells[i], 0x07) << i;
    // The host's console has the text as it was written.
    EXPECT_EQ(tm.Console(), c.text);
  }
}

TEST(TextScreen, TextModeClearsItAndGraphicsModeLeavesItAlone) {
  testkit::TestMachine tm;
  pc::WriteLine("before");
  pc::SetVideoMode(0x13);
  // Unseen, as the program left it.
  EXPECT_EQ(Row(Screen(), 0), "before");
  pc::WriteLine("Runtime error 203.");  // to the host only: there is no text to draw on
  EXPECT_EQ(Row(Screen(), 1), "");
  EXPECT_EQ(Screen().cursorRow, 1);
  pc::SetVideoMode(3);
  EXPECT_EQ(Row(Screen(), 0), "");
  pc::WriteLine("after");
  EXPECT_EQ(Row(Screen(), 0), "after");
  pc::SetVideoMode(3);
  EXPECT_EQ(Row(Screen(), 0), "");
  EXPECT_EQ(Screen().cursorRow, 0);
  EXPECT_EQ(Screen().cursorColumn, 0);
  EXPECT_EQ(tm.Console(), "before\nRuntime error 203.\nafter\n");
}

namespace {

// Keeps the text screen of every retrace in text mode, and the frame of graphics ones.
struct TextHost : testkit::CapturingHost {
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override {
    CapturingHost::OnRetrace(machine, view);
    retraces.push_back(view.retrace);
    if (!view.graphics) texts.push_back(Row(*view.text, 0));
  }
  std::vector<uint64_t> retraces;
  std::vector<std::string> texts;
};

}  // namespace

TEST(TextScreen, EachRetraceInTextModeShowsTheTextScreen) {
  TextHost host;
  pc::Machine machine({}, host);
  machine.Run([] {
    pc::Delay(20);  // one retrace, blank
    pc::WriteLine("card line");
    pc::Delay(20);  // one more showing the line
    pc::SetVideoMode(0x13);
    pc::Delay(20);  // two frames
    pc::SetVideoMode(3);
    pc::Delay(20);
  });
  EXPECT_EQ(host.texts, (std::vector<std::string>{"", "card line", ""}));
  // The retraces count on in either mode; the frames count only those in mode 0x13.
  EXPECT_EQ(host.retraces, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(host.frames.size(), 2u);
  EXPECT_EQ(host.frames[0].number, 1u);
  EXPECT_EQ(host.frames[1].number, 2u);
}
