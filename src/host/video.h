#pragma once
// --video FILE: the show headless on the virtual clock into one lossless file. Every
// retrace in mode 0x13 is one frame (pts = the retrace number since power-on, at
// 25,175,000 / 359,200 frames a second), coded with FFV1 as a key frame of its own; the
// card's audio from the start of playback goes beside it at the card's rate and channels,
// as PCM, or FLAC where the container takes it. The container comes from FILE's
// extension. The file is written as FILE.part and renamed over FILE only once complete.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/scripted.h"

namespace host {

// Why a container cannot keep the frame rate exactly; empty when it can.
std::string RateWarning(Container container);

class VideoHost : public ScriptedHost {
 public:
  // Creates FILE.part exclusively (never through a link); throws FileError with one line
  // naming the file when it cannot, or when FILE is there and not a plain file. With progress set,
  // progress lines go to standard error once the length of the run is known (ExpectFrames).
  VideoHost(std::string path, VideoSize size, std::vector<KeyAt> keys, bool progress);
  void ExpectFrames(uint32_t frames) { expectedFrames_ = frames; }
  // Removes FILE.part unless Finish renamed it.
  ~VideoHost() override;
  VideoHost(const VideoHost&) = delete;
  VideoHost& operator=(const VideoHost&) = delete;

  void OnPowerOn(pc::Machine& machine) override;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  bool ConsoleWrite(std::string_view text) override;
  void OnAudio(std::span<const int16_t> samples, int channels, int rate) override;

  // After the run: completes the file, puts it on disk and renames it to FILE. False, with
  // FILE.part removed and Error() saying why, when anything failed on the way.
  bool Finish();
  // Drops the unfinished file (an interrupted run). The first end signal does so at once:
  // nothing more is coded for a file that will not be kept.
  void Discard();
  // The first error met, one line naming the file; empty when none.
  const std::string& Error() const;
  // "F frames, S s of show, B MB, W s": what the file holds and the wall time taken.
  std::string Summary() const;

 private:
  class Writer;
  void Progress();
  std::unique_ptr<Writer> writer_;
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
