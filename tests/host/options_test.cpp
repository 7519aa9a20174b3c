#include <gtest/gtest.h>

#include "host/options.h"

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

}  // namespace
