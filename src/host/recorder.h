#pragma once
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
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/safe_file.h"
#include "host/scripted.h"
#include "host/text_screen.h"

namespace host {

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
  void OnAudio(std::span<const int16_t> samples, int channels, int rate) override;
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

// An 8-bit indexed PNG of a 320x200 frame, appended to out; false when libpng failed.
bool EncodeIndexedPng(std::vector<uint8_t>& out, const uint8_t* pixels, const uint8_t* dac6);
// The same for width x height indexes into rgb's entries (three 8-bit components each).
bool EncodeIndexedPng(std::vector<uint8_t>& out, int width, int height, const uint8_t* pixels,
                      std::span<const uint8_t> rgb);
// An 8-bit RGB PNG of width x height pixels of 0xAARRGGBB (alpha dropped), appended to out.
bool EncodeRgbPng(std::vector<uint8_t>& out, int width, int height, const uint32_t* argb);
// The 8-bit value shown for a 6-bit colour component.
inline uint8_t Expand6(uint8_t v) { return uint8_t((v & 63) << 2 | (v & 63) >> 4); }

}  // namespace host
