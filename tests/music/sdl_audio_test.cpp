// The real-time sound's block stretching, which absorbs the drift between the virtual
// clock and the sound device.
#include "host/sdl_audio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StretchFrames, KeepsTheEndsAndInterpolatesBetween) {
  struct Case {
    const char* what;
    std::vector<int16_t> in;
    int channels;
    size_t outFrames;
    std::vector<int16_t> expected;
  } cases[] = {
      {"same length", {1, 2, 3, 4}, 1, 4, {1, 2, 3, 4}},
      {"one frame more", {0, 30}, 1, 3, {0, 15, 30}},
      {"squeezed", {0, 10, 20, 30, 40}, 1, 3, {0, 20, 40}},
      {"stereo", {0, 100, 30, -100}, 2, 3, {0, 100, 15, 0, 30, -100}},
      {"halves round away from zero", {0, 1, 0, -1}, 2, 3, {0, 1, 0, 0, 0, -1}},
      {"a single frame repeats", {7, -7}, 2, 2, {7, -7, 7, -7}},
      {"extremes stay in range", {-32768, 32767}, 1, 3, {-32768, -1, 32767}},
  };
  for (const Case& c : cases) {
    // The filler 12345 is in none of the expected results, so a sample left unwritten shows up.
    std::vector<int16_t> out(c.outFrames * size_t(c.channels), 12345);
    host::StretchFrames(c.in, c.channels, out);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

}  // namespace
