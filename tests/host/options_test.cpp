#include <gtest/gtest.h>

#include "host/core/core.h"

namespace {

using host::OptionError;
using host::ParseOptions;

TEST(Options, WrongOptionOrValueNamesIt) {
  struct Case {
    std::vector<std::string> args;
    std::string named;  // what the message must name
  };
  const Case cases[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"-x"}, "-x"},
      {{"--card", "adlib"}, "adlib"},
      {{"--card"}, "--card"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "17"}, "--scale"},
      {{"--scale", "2x"}, "2x"},
      {{"--scale=-1"}, "--scale"},
      {{"--seed", "4294967296"}, "--seed"},
      {{"--seed", ""}, "--seed"},
      {{"--fullscreen=yes"}, "--fullscreen"},
      {{"--key-at", "10:hyper"}, "10:hyper"},
      {{"--key-at", "x"}, "--key-at"},
      {{"--record", "d", "--frames", "5-3"}, "--frames"},
      {{"--record", "d", "--frames", "0"}, "--frames"},
      {{"--record", "d", "--frames", "1,,2"}, "--frames"},
      {{"--frames", "1-2"}, "--frames"},
      {{"--timedemo", "--record", "d"}, "--timedemo"},
      // The seed is a time of day in hundredths: past the last one is no wrap but an error.
      {{"--seed", "8640000"}, "8640000"},
      {{"--help=x"}, "--help"},
      {{"--version=1"}, "--version"},
      // Said twice is a mistake whichever comes last.
      {{"--record", "a", "--record", "b"}, "--record"},
      {{"--record=a", "--record", "a"}, "--record"},
      {{"--seed", "1", "--seed=1"}, "--seed"},
      {{"--card", "sb", "--card", "gus"}, "--card"},
      {{"--fullscreen", "--fullscreen"}, "--fullscreen"},
      {{"--record", "d", "--frames", "1", "--frames", "2"}, "--frames"},
      {{"-h", "--help"}, "--help"},
      // The window's options mean nothing headless.
      {{"--record", "d", "--scale", "2"}, "--scale"},
      {{"--fullscreen", "--record", "d"}, "--fullscreen"},
      {{"--timedemo", "--scale=3"}, "--scale"},
      // The message quotes the whole value, not the part that broke it.
      {{"--record", "d", "--frames", "1,"}, "'1,'"},
      {{"--record", "d", "--frames", "1-2,x-4"}, "'1-2,x-4'"},
      {{"--record", "d", "--frames", "-5"}, "'-5'"},
      {{"--key-at", "1x:f1"}, "'1x:f1'"},
      // Videos: a sharing file only at its sizes, quality only for it and in its codec's range;
      // --verify reads how the show was made from the file alone.
      {{"--video", "v.mp4", "--video-size", "native"}, "native"},
      {{"--video", "v.webm", "--video-size", "2880x2160"}, "2880x2160"},
      {{"--video", "v.nut", "--video-quality", "20"}, "--video-quality"},
      {{"--video", "v.mp4", "--video-quality", "52"}, "52"},
      {{"--video", "v.webm", "--video-quality", "64"}, "--video-quality"},
      {{"--video-quality", "20"}, "--video-quality"},
      {{"--verify", "v.nut", "--seed", "1"}, "--seed"},
      {{"--verify", "v.nut", "--key-at", "5"}, "--key-at"},
      {{"--verify", "v.nut", "--video", "w.nut"}, "--video"},
      {{"--verify", "v.nut", "--scale", "2"}, "--scale"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    try {
      ParseOptions(c.args);
      ADD_FAILURE() << "accepted: " << joined;
    } catch (const OptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos)
          << joined << "-> " << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << "one line: " << e.what();
    }
  }
}

TEST(Options, WindowAndKeysAsGiven) {
  auto o = ParseOptions({"--scale", "3", "--fullscreen", "--key-at", "0", "--key-at=250:f11",
                         "--seed=12", "--card", "none"});
  EXPECT_EQ(o.scale, 3);
  EXPECT_TRUE(o.fullscreen);
  ASSERT_EQ(o.keys.size(), 2u);
  EXPECT_EQ(o.keys[0].frame, 0u);
  EXPECT_EQ(o.keys[0].code, 0x1E61);
  EXPECT_EQ(o.keys[1].frame, 250u);
  EXPECT_EQ(o.keys[1].code, 0x8500);
  EXPECT_EQ(o.seed, 12u);
  EXPECT_EQ(o.card, pc::CardType::None);
  // No options: the show as it always played, at the comfortable size.
  auto plain = ParseOptions({});
  EXPECT_EQ(plain.scale, 0);
  EXPECT_FALSE(plain.fullscreen);
  EXPECT_FALSE(plain.card.has_value());
}

TEST(Options, LimitsAndRepeatsThatAreAllowed) {
  EXPECT_EQ(ParseOptions({"--seed", "8639999"}).seed, 8'639'999u);
  EXPECT_EQ(ParseOptions({"--seed", "0"}).seed, 0u);
  // The key script adds up.
  EXPECT_EQ(ParseOptions({"--key-at", "5", "--key-at", "5:f1", "--key-at=9"}).keys.size(), 3u);
  // Options that mean something headless go with either mode.
  auto rec = ParseOptions({"--record", "d", "--card", "sb", "--seed", "3", "--key-at", "1",
                           "--frames", "2-4,7000-9999"});
  EXPECT_EQ(rec.recordDir, "d");
  EXPECT_EQ(rec.frames.text, "2-4,7000-9999");
  EXPECT_TRUE(ParseOptions({"--timedemo", "--card", "none", "--key-at", "40"}).timedemo);
  EXPECT_TRUE(ParseOptions({"--scale", "2", "--fullscreen"}).fullscreen);
  // The sharing files are made at 1440x1080 unless told; the lossless ones at 320x200.
  EXPECT_EQ(ParseOptions({"--video", "v.mp4"}).videoSize, (host::VideoSize{1440, 1080}));
  EXPECT_EQ(ParseOptions({"--video", "v.webm", "--video-size", "1600x1200"}).videoSize,
            (host::VideoSize{1600, 1200}));
  EXPECT_EQ(ParseOptions({"--video", "v.avi"}).videoSize, (host::VideoSize{320, 200}));
  EXPECT_EQ(ParseOptions({"--video", "v.mp4", "--video-quality", "0"}).videoQuality, 0);
  EXPECT_EQ(ParseOptions({"--video", "v.webm", "--video-quality", "63"}).videoQuality, 63);
  EXPECT_EQ(ParseOptions({"--video", "v.mp4"}).videoQuality, -1);
  EXPECT_EQ(ParseOptions({"--verify", "v.mkv"}).verifyFile, "v.mkv");
}

TEST(Options, FramesPastTheEndOfTheShow) {
  struct Case {
    const char* list;
    uint32_t lastShown;
    bool past;
  };
  const Case cases[] = {
      {"1-200", 7617, false},    {"7617", 7617, false},       {"7618", 7617, true},
      {"9000-9999", 7617, true}, {"1,7600-7700", 7617, true}, {"5-10", 9, true},
      {"5-10", 10, false},
  };
  for (const Case& c : cases) {
    auto o = ParseOptions({"--record", "d", "--frames", c.list});
    EXPECT_EQ(o.frames.ReachesPast(c.lastShown), c.past) << c.list << " after " << c.lastShown;
  }
  // All frames (no list) never reach past the end.
  EXPECT_FALSE(ParseOptions({"--record", "d"}).frames.ReachesPast(1));
}

}  // namespace
