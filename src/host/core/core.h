#pragma once
// What every host builds on: the command line, the key codes (one table for the keys of
// the window and of the page), the scripted host that types a script's keys and takes the
// end requests it is handed, real-time pacing and files kept in memory. It shows, plays
// and writes nothing itself.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/files.h"
#include "pc/host.h"
#include "pc/machine.h"

namespace host {

// The command line. The intro itself reads nothing; these set up the machine and the host.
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
// A frame list as --frames takes it ("1-200,900"); OptionError for a wrong one.
FrameSet ParseFrames(const std::string& text);

// The DOS clock at power-on, in hundredths of a second since midnight (the seed of the
// intro's generator): the seed given, else the host's local time now.
uint32_t PowerOnHundredths(const Options& options);
// The machine the options ask for: their card (the GUS unless named; none where the host
// has no sound device to play it on) and the DOS clock at power-on.
pc::MachineConfig MachineConfigOf(const Options& options, bool soundDevice);

// Key codes as the BIOS buffer holds them (scan code << 8 | ASCII; ASCII 0 for extended
// keys), for the names the command line uses, the characters a keyboard types and the
// keys the window and the page are pressed with: one table maps the keys of both.
// "a".."z", "0".."9", "space", "enter", "escape", "f1".."f12", "up", "down", "left",
// "right" (case-insensitive); nothing for any other name.
std::optional<uint16_t> KeyCodeByName(std::string_view name);
// The code of a printable ASCII character (32..126) typed on the US layout, shifted where
// the character needs it; 0 for any other byte.
uint16_t KeyCodeOfChar(uint8_t c);
// The plain key used when a key is needed and none was named.
inline constexpr uint16_t kPlainKey = 0x1E61;  // 'a'

// A key pressed on a real keyboard, as the window (SDL) and the page (the browser's
// keyboard events) both describe it.
struct KeyPress {
  // The key's USB keyboard usage (SDL's scan codes and the browser's key codes are named
  // for them) for a key that is not a character of the layout; 0 for one that is.
  uint8_t usage = 0;
  // That character, unshifted (a lower-case letter, '1' rather than '!').
  char c = 0;
  bool shift = false, ctrl = false, alt = false, caps = false, num = false;
};

// The BIOS code of a key press (Alt with a letter or digit included); 0 for a key that
// puts nothing in the buffer: Shift, Ctrl, Alt and the other modifiers alone, and keys the
// PC did not have.
uint16_t BiosCodeOf(const KeyPress& key);
// F11 and Alt+Enter belong to the host (fullscreen) and never reach the machine.
bool IsHostKey(const KeyPress& key);
// F12 belongs to the window (a screenshot) and never reaches the machine there.
bool IsScreenshotKey(const KeyPress& key);
// Pause belongs to the host (it stands the machine still) and never reaches the machine.
bool IsPauseKey(const KeyPress& key);

// The page's key press from a browser keyboard event: its `key` (the character typed, or
// the key's name), its `code` (the physical key's name) and the modifiers held.
KeyPress KeyPressOfBrowser(std::string_view key, std::string_view code, bool shift, bool ctrl,
                           bool alt);

// A host that types the keys of a script: those for frame 0 before the program starts,
// the others at the start of the retrace that shows that frame. Every other host builds
// on it; by itself it is the headless host of the tests (shows and plays nothing, keeps
// the console lines).
class ScriptedHost : public pc::Host {
 public:
  explicit ScriptedHost(std::vector<KeyAt> keys = {});
  void OnPowerOn(pc::Machine& machine) override;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  bool ConsoleWrite(std::string_view text) override;
  uint16_t WaitForKey(pc::Machine& machine) override;

  // Everything written to the console.
  const std::string& Console() const { return console_; }
  // The program was ended at once (its exit sequence, no end message): by a second end
  // request, or by a failure of the host.
  bool Forced() const { return forced_; }
  // Where the requests to end the show come from (a count that only grows: the process's
  // end signals, headless); none by default. The first ends the show as a key does, the
  // second at once, each taken at the next retrace.
  void TakeEndRequestsFrom(std::function<int()> count) { endRequests_ = std::move(count); }

 protected:
  void TypeDueKeys(pc::Machine& machine, uint32_t frame);
  // Requests to end the show (signals, the close button) counted so far: the first ends it
  // as a key does, the second at once.
  void TakeEndRequests(pc::Machine& machine, int requests);
  // Ends the program at once, at its next halt point.
  void EndAtOnce(pc::Machine& machine);
  int EndRequestsSeen() const { return endRequestsSeen_; }

 private:
  std::vector<KeyAt> keys_;  // sorted by frame
  size_t nextKey_ = 0;
  std::string console_;
  std::function<int()> endRequests_;
  int endRequestsSeen_ = 0;
  bool forced_ = false;
};

// The screen the program leaves as it starts the show (the sound card line) stays at least
// this long, in the window and in a video: long enough to be read.
inline constexpr std::chrono::milliseconds kCardLineHold{1000};

// Real-time pacing: wall time follows the machine's virtual clock from one anchor, so
// each retrace is due at a fixed wall time and lateness never piles up into drift. After
// the host stood still (a key wait, a suspended process) the anchor moves to the present.
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  // How late a retrace may be before the timeline is re-anchored instead of caught up.
  static constexpr std::chrono::milliseconds kMaxLate{250};

  // Virtual time virtualNs happens at wall time wall.
  void Anchor(Clock::time_point wall, int64_t virtualNs);
  // The wall time at which virtualNs is due, seen at wall time now; re-anchors at now
  // when that time is more than kMaxLate past.
  Clock::time_point Due(Clock::time_point now, int64_t virtualNs);
  // Times the timeline was re-anchored by Due.
  int Reanchors() const { return reanchors_; }
  // A pause outside the show (the user's): the machine stands still from wall time wall
  // until Go, and each later virtual time is due that much later, so the show goes on
  // exactly where it stopped and no stretch of it is skipped or hurried.
  void Stop(Clock::time_point wall) { stopped_ = wall; }
  void Go(Clock::time_point wall) { wall_ += wall - stopped_; }

 private:
  Clock::time_point wall_{};
  Clock::time_point stopped_{};
  int64_t virtual_ = 0;
  int reanchors_ = 0;
};

// The display's beat: at most one picture a refresh period, on a steady beat while pictures
// keep coming, a new beat from the first after a pause. A zero period: no limit.
class PresentationBeat {
 public:
  using Clock = std::chrono::steady_clock;
  void SetPeriod(Clock::duration period) { period_ = period; }
  // Whether a picture may be shown at now; if so, it counts as shown.
  bool Due(Clock::time_point now);
  // When the next may be shown.
  Clock::time_point Next() const { return next_; }

 private:
  Clock::duration period_{};
  Clock::time_point next_{};
};

// Files kept in memory, for a host that never touches the disk (the page, tests): the same
// verbs and DOS error numbers as the real disk's, without links, modes or directories.
class MemoryFiles : public pc::Files {
 public:
  std::map<std::string, std::vector<uint8_t>, std::less<>> files;

  uint16_t Create(std::string_view name, bool mustBeNew, int& file) override {
    if (mustBeNew && files.count(name)) return 80;
    files[std::string(name)].clear();
    return Opened(name, 0, file);
  }
  uint16_t Open(std::string_view name, int& file) override {
    if (!files.count(name)) return 2;
    return Opened(name, 0, file);
  }
  uint16_t Write(int file, const uint8_t* data, uint32_t bytes, uint32_t& written) override {
    if (!IsOpen(file)) return 6;
    std::vector<uint8_t>& bytesOf = files[open_[size_t(file)].name];
    bytesOf.insert(bytesOf.end(), data, data + bytes);
    written = bytes;
    return 0;
  }
  uint16_t Read(int file, uint8_t* data, uint32_t bytes, uint32_t& read) override {
    if (!IsOpen(file)) return 6;
    Handle& h = open_[size_t(file)];
    const std::vector<uint8_t>& all = files[h.name];
    read = uint32_t(std::min<size_t>(bytes, all.size() - std::min(all.size(), h.position)));
    std::copy_n(all.begin() + std::ptrdiff_t(h.position), read, data);
    h.position += read;
    return 0;
  }
  uint16_t Close(int file) override {
    if (!IsOpen(file)) return 6;
    open_[size_t(file)].name.clear();
    return 0;
  }
  uint16_t Delete(std::string_view name) override {
    auto it = files.find(name);
    if (it == files.end()) return 2;
    files.erase(it);
    return 0;
  }

 private:
  struct Handle {
    std::string name;  // empty: closed
    size_t position = 0;
  };
  bool IsOpen(int file) const {
    return file >= 0 && size_t(file) < open_.size() && !open_[size_t(file)].name.empty();
  }
  uint16_t Opened(std::string_view name, size_t position, int& file) {
    open_.push_back({std::string(name), position});
    file = int(open_.size() - 1);
    return 0;
  }
  std::vector<Handle> open_;
};

}  // namespace host
