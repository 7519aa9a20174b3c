#pragma once
// The show into files, headless on the virtual clock: a recording (frames, text screens,
// timeline and sound), a video file and its check against the show, the window's
// screenshots and the timedemo's figures.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/video_picture.h"
#include "host/core/core.h"
#include "host/picture/picture.h"
#include "host/system/system.h"

namespace host {

// Headless recording: DIR/frames/NNNNNN.png per retrace in mode 0x13 (8-bit indexed, the
// colour table of that retrace as its palette, each 6-bit v written as v << 2 | v >> 4),
// DIR/timeline.tsv (frame, time_us, scene) and DIR/audio.wav (16-bit PCM as the card
// played it, from the start of playback). The text screens go beside them, each as it was
// first shown (TextScreens): DIR/text/NNNNNN.png (640x400, indexed in the sixteen text
// colours) and DIR/text.tsv (screen, time_us, after_frame: the last frame of frames/
// before it, 0 before the show); --frames does not choose among them. Console text goes
// to standard output.
// Nothing is written through a link or into anything but a new plain file; the first
// write that fails ends the program at once (Forced).
class Recorder : public ScriptedHost {
 public:
  // Opens DIR (made when missing) for a new recording. DIR must be empty or hold only an
  // earlier recording, which is removed; anything else there, or a link, FIFO or other
  // entry that is not a plain file under a recording's names, is a FileError naming it.
  // DIR stays locked for this recorder's life: another run's recorder is refused it.
  Recorder(const std::string& dir, FrameSet frames, std::vector<KeyAt> keys);
  ~Recorder() override;
  void OnVideoMode(pc::Machine& machine, uint8_t mode) override;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  bool ConsoleWrite(std::string_view text) override;
  uint16_t WaitForKey(pc::Machine& machine) override;
  void OnAudio(pc::Machine& machine, std::span<const int16_t> samples, int channels,
               int rate) override;
  void OnExit(pc::Machine& machine, int status) override;
  // The first failed write ("cannot write DIR/audio.wav: File too large"), empty when none.
  const std::string& Error() const { return error_; }
  // The last graphics frame shown (0: none).
  uint32_t LastFrame() const { return lastFrame_; }

 private:
  void Failed(pc::Machine* machine, const FileError& error);
  void FinishAudio();
  // Writes a text screen newly shown.
  void WriteText(pc::Machine* machine, const std::optional<TextScreens::Shown>& shown);
  std::string dir_;
  platform::Folder folder_, framesFolder_, textFolder_;
  FrameSet frames_;
  OutputFile timeline_, audio_, textIndex_;
  TextScreens texts_;
  uint64_t audioBytes_ = 0;
  int audioChannels_ = 0, audioRate_ = 0;
  uint32_t lastFrame_ = 0;
  std::vector<uint8_t> png_, samples_, textPixels_;
  std::string error_;
};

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
  void OnAudio(pc::Machine& machine, std::span<const int16_t> samples, int channels,
               int rate) override;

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
  uint32_t frames_ = 0;
  int64_t firstFrameNs_ = -1, lastFrameNs_ = 0;
  std::chrono::steady_clock::time_point made_, start_, lastProgress_;
  int lastTenth_ = 0;
};

// --verify FILE: whether a video is a faithful capture of the program's show. The file's
// own comment says how its show was made (the card, seed and keys, as --video writes it);
// the show runs again headless that way, each frame (the show's and the text screens
// around it, as VideoTimeline orders them) is drawn as --video draws it at the file's size,
// and each is compared with the file's frame at the same time:
//   lossless files (FFV1; PCM or FLAC)  every pixel and every sample exactly, the frames
//                                        and the sound at their times;
//   sharing files (H.264 or VP9; AAC or Opus)  each frame against the same picture in 4:2:0
//                                        at least kLossyFramePsnr dB, and the sound as a
//                                        whole at least kLossyAudioSnr dB above the
//                                        difference, with no tenth of a second of sound
//                                        below kLossyBlockSnr dB.
// One line on standard output ("verified: 7990 of 7990 frames (7617 of the show, 373 of text
// screens), audio exact", or the first frame or sample that differs); the status is 0 when the file
// is faithful, else 1. A file that cannot be read, or that talux did not write, is one line on
// standard error and status 1.
inline constexpr double kLossyFramePsnr = 30.0;
inline constexpr double kLossyAudioSnr = 20.0;
inline constexpr double kLossyBlockSnr = 3.0;

// version: this program's, named beside a difference when the file's was another; program:
// the show, run again as the file says it was made.
int VerifyVideo(const std::string& path, const std::string& version,
                const std::function<void()>& program);

// Screenshots of the window (F12): the picture shown, in the current directory, as
// talux-NNNNNN.png (NNNNNN its frame number; 320x200 indexed, the colour table of that
// retrace as palette, like a recording's frames) and talux-NNNNNN-4x3.png (1600x1200 RGB,
// each pixel 5 across and 6 down). A name in use is never overwritten: both take the next
// free suffix (talux-NNNNNN-2.png, ...). Never through a link.
// Writes both files; returns the line to say on standard error: the names written, or
// why nothing was.
std::string SaveScreenshot(uint32_t frame, const uint8_t* pixels, const uint8_t* dac6);

// --timedemo: the show headless with no output; afterwards one line of figures.
class Timedemo : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  void OnExit(pc::Machine& machine, int status) override;
  // "timedemo: F frames, V virtual s, W wall s, Rx"
  std::string Report(double wallSeconds) const;
  // Graphics frames shown.
  uint32_t Frames() const { return frames_; }

 private:
  uint32_t frames_ = 0;
  int64_t virtualNs_ = 0;
};

}  // namespace host
