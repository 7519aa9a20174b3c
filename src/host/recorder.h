#pragma once
// Headless recording: DIR/frames/NNNNNN.png per retrace in mode 0x13 (8-bit indexed, the
// colour table of that retrace as its palette, each 6-bit v written as v << 2 | v >> 4),
// DIR/timeline.tsv (frame, time_us, scene) and DIR/audio.wav (16-bit PCM as the card
// played it, from the start of playback). Console text goes to standard output.
#include <cstdio>
#include <string>

#include "host/scripted.h"

namespace host {

class Recorder : public ScriptedHost {
 public:
  // Makes DIR and DIR/frames; throws std::runtime_error when they cannot be made.
  Recorder(std::string dir, FrameSet frames, std::vector<KeyAt> keys);
  ~Recorder() override;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override;
  bool ConsoleWrite(std::string_view text) override;
  void OnAudio(std::span<const int16_t> samples, int channels, int rate) override;
  void OnExit(pc::Machine& machine, int status) override;
  // The first error met while writing, empty when none.
  const std::string& Error() const { return error_; }

 private:
  void FinishAudio();
  std::string dir_;
  FrameSet frames_;
  std::FILE* timeline_ = nullptr;
  std::FILE* audio_ = nullptr;
  uint64_t audioBytes_ = 0;
  int audioChannels_ = 0, audioRate_ = 0;
  std::string error_;
};

// An 8-bit indexed PNG of a 320x200 frame; false when it could not be written.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, const uint8_t* dac6);
// The 8-bit value shown for a 6-bit colour component.
inline uint8_t Expand6(uint8_t v) { return uint8_t((v & 63) << 2 | (v & 63) >> 4); }

}  // namespace host
