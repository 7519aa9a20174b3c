#pragma once
// --video FILE: the show headless on the virtual clock into one file. Every retrace is one
// frame (pts = the retrace number since power-on, at 25,175,000 / 359,200 frames a second):
// the show's in mode 0x13, and the text screens around it as VideoTimeline says (the card
// line held a second before the show, which comes that much later; the end message held
// three seconds after it); the card's audio from the start of playback goes beside it. The
// container comes from FILE's extension and brings its codecs:
//   .avi .mov .nut .mkv  lossless: FFV1, every frame a key frame of its own, and the card's
//                        samples as they are (PCM; FLAC in .nut and .mkv)
//   .mp4                 for sharing: H.264 (yuv420p) and AAC, the index at the front
//   .webm                for sharing: VP9 (yuv420p) and Opus
// Every file says it is shown at 4:3 (5:6 pixels at 320x200, square ones at the 4:3
// sizes), carries the show's title, group, year, licence and how it was made (the card,
// seed and keys, as RecipeComment writes them, for --verify), and, but in .avi, a chapter
// for each scene. The file is written as a temporary beside FILE (FILE.part where the name
// allows) and renamed over FILE only once complete.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/scripted.h"
#include "host/video_picture.h"

namespace host {

// How a show was made: enough to run it again the same way.
struct ShowRecipe {
  pc::CardType card = pc::CardType::None;
  uint32_t seed = 0;  // the DOS clock at power-on, in hundredths of a second
  std::vector<KeyAt> keys;
  std::string version;  // of the program that made it
  bool operator==(const ShowRecipe&) const = default;
};

// "talux VERSION: --card gus --seed 1 --key-at 300:a", the keys in the order typed.
std::string RecipeComment(const ShowRecipe& recipe);
// The recipe in such a comment; nothing for any other text.
std::optional<ShowRecipe> RecipeFromComment(std::string_view comment);

// What a run of the show will show, known before its file is begun: a silent run of the
// same seed, card and keys shows the same frames.
struct ShowOutline {
  struct Scene {
    int64_t pts;  // the file's retrace of the scene's first frame (VideoTimeline)
    std::string name;
  };
  uint32_t frames = 0;        // of the show
  std::vector<Scene> scenes;  // in order
  int64_t endPts = 0;         // one past the file's last frame, the end screen's
};

// Runs the show silently and keeps its outline.
class OutlineHost : public ScriptedHost {
 public:
  explicit OutlineHost(std::vector<KeyAt> keys);
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  void OnVideoMode(pc::Machine& machine, uint8_t mode) override;
  uint16_t WaitForKey(pc::Machine& machine) override;
  void OnExit(pc::Machine& machine, int status) override;
  const ShowOutline& Outline() const { return outline_; }

 private:
  ShowOutline outline_;
  VideoTimeline timeline_;
};

// Why a container cannot keep the frame rate exactly; empty when it can.
std::string RateWarning(Container container);

class VideoHost : public ScriptedHost {
 public:
  // Creates the temporary file exclusively (never through a link) and holds a lock on it for
  // the run; replaces one that a killed run left (saying so on standard error). Throws
  // FileError with one line naming the file when it cannot, when FILE is there and not a
  // plain file, or when another run is writing it. quality: the sharing codecs' constant
  // quality (0: their default). With progress set, progress lines go to standard error.
  VideoHost(std::string path, VideoSize size, int quality, const ShowRecipe& recipe, bool progress);
  // Before the run: the chapters, and the length for the progress lines.
  void Expect(ShowOutline outline);
  // Removes the temporary file unless Finish renamed it.
  ~VideoHost() override;
  VideoHost(const VideoHost&) = delete;
  VideoHost& operator=(const VideoHost&) = delete;

  void OnPowerOn(pc::Machine& machine) override;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  void OnVideoMode(pc::Machine& machine, uint8_t mode) override;
  uint16_t WaitForKey(pc::Machine& machine) override;
  void OnExit(pc::Machine& machine, int status) override;
  bool ConsoleWrite(std::string_view text) override;
  void OnAudio(std::span<const int16_t> samples, int channels, int rate) override;

  // After the run: completes the file, puts it on disk and renames it to FILE. False, with
  // the temporary removed and Error() saying why, when anything failed on the way.
  bool Finish();
  // Drops the unfinished file (an interrupted run). The first end signal does so at once:
  // nothing more is coded for a file that will not be kept.
  void Discard();
  // The first error met, one line naming the file; empty when none.
  const std::string& Error() const;
  // "F frames (G of the show, the others text screens), S s, B MB, W s": what the file holds
  // and the wall time taken.
  std::string Summary() const;

 private:
  class Writer;
  void Progress();
  std::unique_ptr<Writer> writer_;
  VideoTimeline timeline_;
  uint32_t expectedFrames_ = 0;
  bool progress_;
  bool discarded_ = false;
  bool terminal_ = false;
  pc::Machine* machine_ = nullptr;
  uint32_t frames_ = 0;
  int64_t firstFrameNs_ = -1, lastFrameNs_ = 0;
  std::chrono::steady_clock::time_point made_, start_, lastProgress_;
  int lastTenth_ = 0;
};

}  // namespace host
