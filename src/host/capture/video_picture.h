#pragma once
// What a video holds, made in one place for the file and for --verify, which makes it
// again from the show and compares: which frames come when (VideoTimeline), the picture of
// each at the video's size, its 4:2:0 form for the sharing codecs, the rate the sharing
// codecs take the sound at.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/core/core.h"
#include "host/picture/picture.h"
#include "pc/host.h"

namespace host {

// The frame's number from a retrace's virtual time: retraces come at whole multiples of the
// frame time from power-on.
int64_t RetraceNumber(int64_t timeNs);

// How long a video holds the text screen the program ends on (the end message): as long as
// it takes to read. The one it leaves as it starts the show is held kCardLineHold.
inline constexpr int64_t kEndScreenNs = 3'000'000'000;

// The frames of a video, each at its retrace, from the machine's callbacks: every retrace
// of the machine in either mode, mode 0x13's frames of the show and text mode's screens;
// the screen the program leaves as it sets mode 0x13 held for at least kCardLineHold since it
// was first shown, just before the show's first frame, the show and its sound coming that
// much later in the file than on the machine; and the screen it ends on in text mode held
// for kEndScreenNs after its end.
class VideoTimeline {
 public:
  struct Frame {
    int64_t pts;                  // the retrace it is shown at in the file
    const pc::RetraceView* show;  // a frame of the show, or null
    const pc::TextScreen* text;   // else the text screen
    bool ofShow() const { return show != nullptr; }
  };
  using Emit = std::function<void(const Frame&)>;
  explicit VideoTimeline(Emit emit) : emit_(std::move(emit)) {}
  void OnRetrace(const pc::RetraceView& view);
  void OnVideoMode(pc::Machine& machine, uint8_t mode);
  void OnWaitForKey(pc::Machine& machine);
  void OnExit(pc::Machine& machine);
  // The retraces the file runs behind the machine from the mode set on; kept as the hold
  // was decided, 0 before.
  int64_t Lag() const { return lag_; }
  // The file's frames so far.
  uint64_t Frames() const { return frames_; }

 private:
  void Put(const Frame& frame);
  Emit emit_;
  TextScreens texts_;
  int64_t lag_ = 0, hold_ = -1;  // hold: frames of the card line still to come, -1: none
  pc::TextScreen left_{};        // the screen left at the mode set
  uint64_t frames_ = 0;
};

// The codecs a container gets.
enum class VideoCodec { kFfv1, kH264, kVp9 };
enum class AudioCodec { kPcm, kFlac, kAac, kOpus };
struct ContainerFormat {
  const char* muxer;  // libavformat's name
  VideoCodec video;
  AudioCodec audio;
  bool chapters;
};
ContainerFormat FormatOf(Container container);
// Lossless: every pixel and sample as the show made it.
inline bool Lossless(VideoCodec codec) { return codec == VideoCodec::kFfv1; }

// The frame at the video's size as opaque 0xFFRRGGBB: at 320x200 the pixels' colours, at a
// 4:3 size the window's sharp scaling (integer nearest upscale, then one smooth scale).
class PictureMaker {
 public:
  explicit PictureMaker(VideoSize size);
  ~PictureMaker();
  PictureMaker(const PictureMaker&) = delete;
  PictureMaker& operator=(const PictureMaker&) = delete;
  // pitch in pixels.
  void Draw(const uint8_t* pixels, const uint8_t* dac, uint32_t* out, int pitch);
  // A text screen: at a 4:3 size as the window draws it; at 320x200 its 640x400 picture,
  // each pixel the mean of four.
  void Draw(const pc::TextScreen& screen, uint32_t* out, int pitch);

 private:
  VideoSize size_;
  std::unique_ptr<SharpScaler> scaler_;  // none at 320x200
};

// A picture in 4:2:0 YCbCr, BT.709 in its limited range, as the sharing codecs take it:
// each luma sample from its pixel, each chroma sample from the mean of its 2x2 pixels (a box,
// so that a colour edge spreads over no more than the one chroma sample it falls in). width
// and height even.
struct Planes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int yPitch, cPitch;
};
void ToYuv420(const uint32_t* argb, int width, int height, int pitch, const Planes& out);

// The rate the sharing codec takes the card's sound at: the card's own where the codec
// has it, else 48 kHz.
int SharingAudioRate(AudioCodec codec, int cardRate);

}  // namespace host
