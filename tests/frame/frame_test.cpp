// The program frame: the key rule over a scene sequence, the switch-off ending, shutdown.
#include "frame/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/vga.h"
#include "testkit/testkit.h"

using namespace gfx;

namespace {

std::vector<std::string> ran;
const bool registered = pc::AtPowerOn([] { ran.clear(); });

bool Quiet() {
  ran.push_back("quiet");
  frame::PresentFrame();
  return false;
}
bool Tested() {
  ran.push_back("tested");
  frame::PresentFrame();
  return KeyPressed();
}
bool Never() {
  ran.push_back("never");
  return false;
}

// A picture with every colour in it, white and black included.
void DrawTestCard() {
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) pc::DisplayMemory()[x + 320 * y] = uint8_t(x + y);
}

}  // namespace

TEST(Frame, EndMessageLinesHaveTheirLengths) {
  EXPECT_EQ(frame::EndMessage[0].size(), 48u);
  EXPECT_EQ(frame::EndMessage[1], "This is the first bugfix version (and I hope it is last too :)");
  EXPECT_EQ(frame::EndMessage[2].size(), 60u);
  EXPECT_NE(frame::EndMessage[0].find("DEMO TEAM"), std::string::npos);
  EXPECT_NE(frame::EndMessage[2].find("example.org"), std::string::npos);
}

TEST(Frame, AKeySeenByAScenesTestEndsTheSequenceWithTheSwitchOff) {
  static constexpr frame::Scene scenes[] = {{"Quiet", Quiet}, {"Tested", Tested}, {"Never", Never}};
  // No key: every scene runs, no switch-off.
  {
    testkit::TestMachine tm;
    InitGraphics(2);
    EXPECT_FALSE(frame::RunSequence(scenes));
    EXPECT_EQ(ran, (std::vector<std::string>{"quiet", "tested", "never"}));
  }
  // A key typed before the start: the quiet scene does not look, the next test sees it.
  {
    testkit::TestMachine tm({}, {{0, 0x1E61}});
    tm.Run([] {
      InitGraphics(2);
      EXPECT_TRUE(frame::RunSequence(scenes));
    });
    EXPECT_EQ(ran, (std::vector<std::string>{"quiet", "tested"}));
    const auto& labels = tm.host().scenes;
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back(), "SwitchOffEnding");
    // The key is never read: it is still waiting.
    EXPECT_TRUE(pc::KeyWaiting());
  }
}

TEST(Frame, SwitchOffClosesToTwoWhiteRowsThenWipesToBlack) {
  testkit::TestMachine tm;
  uint32_t firstFrame = 0;
  tm.Run([&] {
    InitGraphics(2);
    DrawTestCard();
    firstFrame = tm.host().framesShown;
    frame::SwitchOffEnding();
    // After the last step the whole display is black.
    for (uint32_t i = 0; i < pc::kFrameBytes; ++i) ASSERT_EQ(pc::DisplayMemory()[i], 0) << i;
  });
  const auto& frames = tm.host().frames;
  // One retrace per step: 99 closing, 160 wiping.
  ASSERT_EQ(tm.host().framesShown - firstFrame, 259u);
  const testkit::Frame& closed = frames[firstFrame + 99];  // shows the 99th closing step
  EXPECT_EQ(closed.dac[3 * 255], 63);
  EXPECT_EQ(closed.dac[0], 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; x += 7)
      ASSERT_EQ(closed.At(x, y), (y == 99 || y == 100) ? 255 : 0) << x << "," << y;
  // Halfway through the wipe the white line is left only in the middle columns.
  const testkit::Frame& half = frames[firstFrame + 99 + 80];  // after 80 wiping steps
  EXPECT_EQ(half.At(79, 99), 0);
  EXPECT_EQ(half.At(80, 100), 255);
  EXPECT_EQ(half.At(239, 99), 255);
  EXPECT_EQ(half.At(240, 100), 0);
}

TEST(Frame, TheShowEndsWithTheEndMessageAndStatusZero) {
  testkit::TestMachine tm;
  int status = tm.Run(frame::IntroMain);
  EXPECT_EQ(status, 0);
  std::string expected = "No sound card detected.\n";
  for (auto line : frame::EndMessage) expected += std::string(line) + "\n";
  EXPECT_EQ(tm.Console(), expected);
  EXPECT_EQ(pc::VideoMode(), 3);
  EXPECT_EQ(tm.machine().GetDos().breakFlag, false);
}

namespace {
// A console whose third line, the end message's second, cannot be written.
class FailingConsole : public testkit::CapturingHost {
 public:
  bool ConsoleWrite(std::string_view text) override {
    if (++writes == 3) return false;
    return CapturingHost::ConsoleWrite(text);
  }
  int writes = 0;
};
}  // namespace

TEST(Frame, AFailedEndMessageLineEndsWithARuntimeError) {
  FailingConsole host;
  pc::Machine machine({}, host);
  int status = machine.Run(frame::IntroMain);
  EXPECT_EQ(status, 101);
  EXPECT_EQ(host.Console(), "No sound card detected.\n" + std::string(frame::EndMessage[0]) +
                                "\nRuntime error 101.\n");
}
