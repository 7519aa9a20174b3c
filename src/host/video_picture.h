#pragma once
// What a video holds, made in one place for the file and for --verify, which makes it
// again from the show and compares: the picture of a frame at the video's size, its 4:2:0
// form for the sharing codecs, the rate the sharing codecs take the sound at.
#include <cstdint>
#include <memory>
#include <vector>

#include "host/options.h"
#include "host/scaling.h"

namespace host {

// One frame per retrace: 25.175 MHz over 800 x 449 dots, as a fraction of a second.
inline constexpr int64_t kFrameTimeNum = 359200, kFrameTimeDen = 25'175'000;

// The frame's number from a retrace's virtual time: retraces come at whole multiples of the
// frame time from power-on.
int64_t RetraceNumber(int64_t timeNs);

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

 private:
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
