/*
 * Turns the command line into checked Options and derives the machine's configuration from them.
 * ParseOptions splits each argument into name and value and hands it to TakeOption, which checks
 * that value alone and stores it. Rules between options wait for CheckTogether after the loop,
 * since options may come in any order; the set of names given tells a value that was asked for
 * from a default. Bad input is reported by throwing OptionError. MachineConfigOf and
 * PowerOnHundredths then read the finished Options.
 */
#include "host/core/core.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <functional>
#include <set>

#include "platform/process.h"

namespace host {

namespace {

// Takes the whole text or nothing: empty text, signs, spaces, trailing characters as in "12x" and
// overflow all give nullopt. Parsing in 64 bits lets 4294967296 be compared with max before the
// result is narrowed.
std::optional<uint32_t> Number(const std::string& text, uint32_t max) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
    return std::nullopt;
  return uint32_t(value);
}

// Never returns, so callers may dereference their optional straight after the check.
[[noreturn]] void InvalidValue(const std::string& text, const std::string& option,
                               const std::string& why = "") {
  throw OptionError("invalid value '" + text + "' for " + option + (why.empty() ? "" : ": " + why));
}

uint32_t ParseNumber(const std::string& text, const std::string& option, uint32_t max) {
  auto value = Number(text, max);
  if (!value) InvalidValue(text, option, "a number 0.." + std::to_string(max) + " is wanted");
  return *value;
}

}  // namespace

// Ranges stay in the order given and may overlap: "1-200,900" becomes (1,200) and (900,900).
FrameSet ParseFrames(const std::string& text) {
  FrameSet set;
  set.text = text;
  size_t start = 0;
  // The <= gives an empty list, or the end after a trailing comma, one more pass with an empty
  // item, which Number refuses. So a parsed set holds at least one range.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t dash = item.find('-');
    auto first = Number(item.substr(0, dash), UINT32_MAX);
    // A lone N is its own end. In "1-2-3" the part after the first dash is "2-3", which Number
    // refuses.
    auto last = dash == std::string::npos ? first : Number(item.substr(dash + 1), UINT32_MAX);
    if (!first || !last || *first == 0 || *last < *first)
      InvalidValue(text, "--frames", "frames from 1, as N or N-M, joined by commas");
    set.ranges.emplace_back(*first, *last);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return set;
}

namespace {

// Without a colon the text is the retrace alone and the plain key is pressed; "100:f1" gives
// retrace 100 and 0x3B00. A colon with nothing after it is an unknown key, not the default.
KeyAt ParseKeyAt(const std::string& text) {
  size_t colon = text.find(':');
  auto frame = Number(text.substr(0, colon), UINT32_MAX);
  if (!frame) InvalidValue(text, "--key-at", "a retrace number is wanted before the colon");
  KeyAt key{*frame, kPlainKey};
  if (colon != std::string::npos) {
    auto code = KeyCodeByName(text.substr(colon + 1));
    if (!code) InvalidValue(text, "--key-at", "unknown key");
    key.code = *code;
  }
  return key;
}

}  // namespace

// True as soon as one range ends later: 1-200,900 reaches past 500 because of the 900. An empty
// set, which Contains takes as every frame, reaches past nothing.
bool FrameSet::ReachesPast(uint32_t frame) const {
  for (auto [first, last] : ranges)
    if (last > frame) return true;
  return false;
}

// CheckVideo relies on these being the only sizes when its messages name the one it refuses.
std::optional<VideoSize> VideoSizeByName(std::string_view name) {
  if (name == "native") return VideoSize{320, 200};
  if (name == "1600x1200") return VideoSize{1600, 1200};
  if (name == "1440x1080") return VideoSize{1440, 1080};
  if (name == "2880x2160") return VideoSize{2880, 2160};
  return std::nullopt;
}

// A dot counts only after the last slash, so "out.d/show" has no extension. Case is ignored, and
// the name alone decides; the file is not opened.
std::optional<Container> ContainerOf(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::nullopt;
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "avi") return Container::kAvi;
  if (ext == "mov") return Container::kMov;
  if (ext == "nut") return Container::kNut;
  if (ext == "mkv") return Container::kMkv;
  if (ext == "mp4") return Container::kMp4;
  if (ext == "webm") return Container::kWebm;
  return std::nullopt;
}

bool FrameSet::Contains(uint32_t frame) const {
  // No ranges means that --frames was not given, so every frame is wanted.
  if (ranges.empty()) return true;
  for (auto [first, last] : ranges)
    if (frame >= first && frame <= last) return true;
  return false;
}

const char* Usage() {
  return "usage: talux [options]\n"
         "Plays the intro in a window. Any key ends the show.\n"
         "  --card none|sb|sbpro|gus  sound card of the machine (default gus; none without audio)\n"
         "  --fullscreen              start in fullscreen (Alt+Enter or F11 toggle)\n"
         "  --scale N                 window of 320N x 240N pixels (1..16)\n"
         "  --seed N                  start the machine's clock N hundredths of a second past\n"
         "                            midnight (0..8639999); the intro seeds its generator\n"
         "                            from it (default: the host's clock)\n"
         "  --key-at F[:KEY]          press KEY at the start of retrace F (0: before the start);\n"
         "                            KEY: a letter or digit, space, enter, escape, f1..f12,\n"
         "                            up, down, left, right (default: a plain letter)\n"
         "  --record DIR              run headless and write frames, timeline and audio to DIR,\n"
         "                            made when missing; DIR must be empty or hold only an\n"
         "                            earlier recording, which is replaced; anything else in\n"
         "                            it is refused\n"
         "  --frames LIST             with --record: frames to write, e.g. 1-200,900\n"
         "  --video FILE              run headless and write the show to one file: lossless\n"
         "                            in .avi, .mov or .nut (exact frame rate) or .mkv; for\n"
         "                            sharing in .mp4 (H.264, AAC) or .webm (VP9, Opus)\n"
         "  --video-size SIZE         with --video: native (320x200, the lossless default),\n"
         "                            1600x1200, 1440x1080 (the sharing default) or\n"
         "                            2880x2160 (not for sharing) (4:3, sharp scaling)\n"
         "  --video-quality N         with .mp4 or .webm: the constant quality, lower is\n"
         "                            better (H.264 0..51, default 16; VP9 0..63, default 24)\n"
         "  --verify FILE             decode a video talux wrote, run its show again as the\n"
         "                            file says it was made and compare every frame and sample\n"
         "  --timedemo                run headless and print the speed\n"
         "  --help, --version\n"
         "Each option at most once, but --key-at; --fullscreen and --scale only with the\n"
         "window.\n";
}

namespace {

// A card's name on the command line.
pc::CardType CardByName(const std::string& v) {
  if (v == "none") return pc::CardType::None;
  if (v == "sb") return pc::CardType::SoundBlaster;
  if (v == "sbpro") return pc::CardType::SoundBlasterPro;
  if (v == "gus") return pc::CardType::Gus;
  throw OptionError("invalid value '" + v + "' for --card");
}

// One option into o; next gives its value, noValue refuses one given.
void TakeOption(Options& o, const std::string& arg, const std::string& asGiven,
                const std::function<std::string()>& next, const std::function<void()>& noValue) {
  if (arg == "--card") {
    o.card = CardByName(next());
  } else if (arg == "--fullscreen") {
    noValue();
    o.fullscreen = true;
  } else if (arg == "--scale") {
    o.scale = int(ParseNumber(next(), "--scale", 16));
    // ParseNumber checks only the upper bound, so 0 is refused separately.
    if (o.scale == 0) throw OptionError("invalid value '0' for --scale");
  } else if (arg == "--seed") {
    // A time of day in hundredths of a second, as the machine's clock holds it.
    o.seed = ParseNumber(next(), "--seed", pc::kHundredthsPerDay - 1);
  } else if (arg == "--key-at") {
    o.keys.push_back(ParseKeyAt(next()));
  } else if (arg == "--record") {
    o.recordDir = next();
    // An empty path would later read as no --record at all, since the checks test
    // recordDir.empty().
    if (o.recordDir.empty()) throw OptionError("invalid value '' for --record");
  } else if (arg == "--frames") {
    o.frames = ParseFrames(next());
  } else if (arg == "--video") {
    o.videoFile = next();
    if (!ContainerOf(o.videoFile))
      throw OptionError("invalid value '" + o.videoFile +
                        "' for --video: the name must end in .avi, .mov, .nut, .mkv, .mp4 or "
                        ".webm");
  } else if (arg == "--video-quality") {
    // 63 is the wider of the two limits. The file may not be known yet, so CheckVideo applies
    // H.264's 51.
    o.videoQuality = int(ParseNumber(next(), "--video-quality", 63));
  } else if (arg == "--verify") {
    o.verifyFile = next();
    if (o.verifyFile.empty()) throw OptionError("invalid value '' for --verify");
  } else if (arg == "--video-size") {
    std::string v = next();
    auto size = VideoSizeByName(v);
    if (!size) throw OptionError("invalid value '" + v + "' for --video-size");
    o.videoSize = *size;
  } else if (arg == "--timedemo" || arg == "--help" || arg == "--version") {
    noValue();
    (arg == "--timedemo" ? o.timedemo : arg == "--help" ? o.help : o.version) = true;
  } else {
    throw OptionError("unknown option '" + asGiven + "'");
  }
}

// The video options' rules, and the sharing files' size when none was given.
void CheckVideo(Options& o, const std::set<std::string>& given) {
  // videoSize holds some size either way, so only the set of given names shows that the option was
  // used.
  if (given.count("--video-size") && o.videoFile.empty())
    throw OptionError("option --video-size needs --video");
  if (o.videoFile.empty()) {
    if (given.count("--video-quality")) throw OptionError("option --video-quality needs --video");
    return;
  }
  // Holds a value here, as TakeOption has refused names without a known ending.
  Container c = *ContainerOf(o.videoFile);
  bool sharing = c == Container::kMp4 || c == Container::kWebm;
  if (given.count("--video-quality") && !sharing)
    throw OptionError(
        "option --video-quality needs --video with .mp4 or .webm (the other "
        "containers are lossless)");
  // Coloured in 4:2:0, a picture at 320x200 would smear every pixel's edge.
  if (sharing && !given.count("--video-size")) o.videoSize = VideoSize{1440, 1080};
  // Has to follow the default set above: a width still below 1440 was asked for by name, and only
  // native is that small.
  if (sharing && o.videoSize.width < 1440)
    throw OptionError(
        "invalid value 'native' for --video-size: .mp4 and .webm are made at "
        "1440x1080 or larger");
  // Their encoders hold frames that at the largest size need 450 to 700 MB.
  if (sharing && o.videoSize.width > 1600)
    throw OptionError(
        "invalid value '2880x2160' for --video-size: .mp4 and .webm are made "
        "at 1440x1080 or 1600x1200");
  if (c == Container::kMp4 && given.count("--video-quality") && o.videoQuality > 51)
    throw OptionError("invalid value '" + std::to_string(o.videoQuality) +
                      "' for --video-quality: H.264 takes 0..51");
}

// The rules between options.
void CheckTogether(Options& o, std::set<std::string>& given) {
  if (given.count("--frames") && o.recordDir.empty())
    throw OptionError("option --frames needs --record");
  if (o.timedemo && !o.recordDir.empty())
    throw OptionError("options --timedemo and --record exclude each other");
  // timedemo and recordDir cannot both be set by now, so naming one of them is enough.
  if (!o.videoFile.empty() && (o.timedemo || !o.recordDir.empty()))
    throw OptionError(std::string("options --video and ") +
                      (o.timedemo ? "--timedemo" : "--record") + " exclude each other");
  CheckVideo(o, given);
  if (!o.verifyFile.empty()) {
    // ParseOptions leaves --key-at out of the set because it may repeat; it is added here so that
    // the loop below finds it.
    if (!o.keys.empty()) given.insert("--key-at");
    for (const char* other : {"--video", "--record", "--timedemo", "--card", "--seed", "--key-at"})
      if (given.count(other))
        throw OptionError(std::string("option ") + other +
                          " has no effect with --verify: the file says how its show was made");
  }
  // The window's options mean nothing without a window.
  const char* headless = o.timedemo              ? "--timedemo"
                         : !o.recordDir.empty()  ? "--record"
                         : !o.videoFile.empty()  ? "--video"
                         : !o.verifyFile.empty() ? "--verify"
                                                 : nullptr;
  // headless names the first mode found, or is null when a window will open, and then both options
  // pass.
  for (const char* windowOnly : {"--scale", "--fullscreen"})
    if (headless && given.count(windowOnly))
      throw OptionError(std::string("option ") + windowOnly + " has no effect with " + headless);
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  std::set<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasInline = false;
    // Splits at the first '=', so "--video=a=b.mp4" has the value "a=b.mp4". Only arguments
    // starting with "--" are split.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasInline = true;
    }
    // Renamed before the duplicate check, so -h and --help together count as the same option
    // twice.
    if (arg == "-h") arg = "--help";
    // Only the key script adds up; any other option said twice is a mistake, not a choice.
    if (arg != "--key-at" && !given.insert(arg).second)
      throw OptionError("option " + arg + " given more than once");
    // Without an inline value, takes the next argument and moves i past it, so the loop does not
    // read it as an option. It is taken whatever it looks like: after --record, "--frames" is the
    // directory's name.
    auto next = [&]() -> std::string {
      if (hasInline) return value;
      if (i + 1 >= args.size()) throw OptionError("option " + arg + " needs a value");
      return args[++i];
    };
    auto noValue = [&] {
      if (hasInline) throw OptionError("option " + arg + " takes no value");
    };
    TakeOption(o, arg, args[i], next, noValue);
  }
  CheckTogether(o, given);
  return o;
}

pc::MachineConfig MachineConfigOf(const Options& options, bool soundDevice) {
  pc::MachineConfig config;
  pc::CardType card = options.card.value_or(pc::CardType::Gus);
  // A missing sound device overrides even a card asked for with --card.
  if (!soundDevice) card = pc::CardType::None;
  config.card = pc::DefaultCard(card);
  config.powerOnHundredths = PowerOnHundredths(options);
  return config;
}

// Without a seed each call reads the clock again, so two calls may differ; a run that is to be
// repeated has to keep the value it started with.
uint32_t PowerOnHundredths(const Options& options) {
  if (options.seed) return *options.seed;
  using namespace std::chrono;
  // Read once, so that the seconds and the hundredths come from the same instant.
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local = platform::LocalTime(t);
  auto centis = duration_cast<milliseconds>(now.time_since_epoch()).count() / 10 % 100;
  // 13:45:10.25 local time gives 49510 * 100 + 25 = 4951025, in the same unit as --seed.
  return uint32_t((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 + centis);
}

}  // namespace host
