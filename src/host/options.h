#pragma once
// The command line. The intro itself reads nothing; these set up the machine and the host.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/machine.h"

namespace host {

struct KeyAt {
  uint32_t frame;  // 0: before the program starts
  uint16_t code;
  bool operator==(const KeyAt&) const = default;
};

// Frame numbers to write, as inclusive ranges; empty means all.
struct FrameSet {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  std::string text;  // as given
  bool Contains(uint32_t frame) const;
  // Some range goes on past frame.
  bool ReachesPast(uint32_t frame) const;
};

inline constexpr uint32_t kHundredthsPerDay = 8'640'000;

// The picture size of --video.
struct VideoSize {
  int width, height;
  bool operator==(const VideoSize&) const = default;
};

// "native" (320x200), "1600x1200", "1440x1080" or "2880x2160"; nothing for another name.
std::optional<VideoSize> VideoSizeByName(std::string_view name);

enum class Container { kAvi, kMov, kNut, kMkv, kMp4, kWebm };

// By the extension (.avi, .mov, .nut, .mkv, .mp4, .webm, any case); nothing for another one.
std::optional<Container> ContainerOf(std::string_view path);

struct Options {
  std::optional<pc::CardType> card;  // unset: gus, or none when the host has no audio
  bool fullscreen = false;
  int scale = 0;  // 0: the largest comfortable size
  std::optional<uint32_t> seed;
  std::vector<KeyAt> keys;
  std::string recordDir;
  FrameSet frames;
  bool timedemo = false;
  std::string videoFile;
  VideoSize videoSize{320, 200};  // .mp4 and .webm: 1440x1080 unless given
  int videoQuality = -1;          // -1: the codec's default
  std::string verifyFile;
  bool help = false;
  bool version = false;
};

struct OptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws OptionError naming the wrong option or quoting the whole wrong value: an unknown
// option, a value out of range, an option given twice (--key-at adds up), a window option
// with a headless mode.
Options ParseOptions(const std::vector<std::string>& args);
const char* Usage();

// The DOS clock at power-on, in hundredths of a second since midnight (the seed of the
// intro's generator): the seed given, else the host's local time now.
uint32_t PowerOnHundredths(const Options& options);

}  // namespace host
