/*
 * Turns the machine's callbacks into a numbered sequence of video frames, and turns a frame's
 * content into pixels for an encoder. VideoTimeline passes each frame to its callback through Put,
 * numbered by retrace plus a lag that the first switch to graphics fixes. That switch must be
 * reported before the first graphics retrace, because the retrace pays out the held frames.
 * PictureMaker then draws indexed pixels or a text screen as ARGB, and ToYuv420 reduces ARGB to
 * subsampled planes.
 */
#include "host/capture/video_picture.h"

#include <algorithm>
#include <chrono>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace host {

int64_t RetraceNumber(int64_t timeNs) {
  __extension__ using Wide = __int128;
  // The product of nanoseconds and clock rate can outgrow 64 bits, hence the wide type. Adding
  // half the divisor rounds to nearest, so a time cut to whole nanoseconds still gives its own
  // retrace number.
  Wide num = Wide(timeNs) * pc::kPixelClockHz, den = Wide(pc::kClocksPerRetrace) * 1'000'000'000;
  return int64_t((num + den / 2) / den);
}

ContainerFormat FormatOf(Container container) {
  switch (container) {
    case Container::kAvi: return {"avi", VideoCodec::kFfv1, AudioCodec::kPcm, false};
    case Container::kMov: return {"mov", VideoCodec::kFfv1, AudioCodec::kPcm, true};
    case Container::kNut: return {"nut", VideoCodec::kFfv1, AudioCodec::kFlac, true};
    case Container::kMkv: return {"matroska", VideoCodec::kFfv1, AudioCodec::kFlac, true};
    case Container::kMp4: return {"mp4", VideoCodec::kH264, AudioCodec::kAac, true};
    case Container::kWebm: return {"webm", VideoCodec::kVp9, AudioCodec::kOpus, true};
  }
  // Reached only by a value outside the enumerators, which is treated as AVI.
  return {"avi", VideoCodec::kFfv1, AudioCodec::kPcm, false};
}

void VideoTimeline::Put(const Frame& frame) {
  // Counted before the callback runs, so a callback that reads Frames() finds this frame included.
  ++frames_;
  emit_(frame);
}

void VideoTimeline::OnRetrace(const pc::RetraceView& view) {
  const int64_t retrace = RetraceNumber(view.timeNs);
  if (!view.graphics) {
    texts_.OnRetrace(view);
    Put(Frame{retrace + lag_, nullptr, view.text});
    return;
  }
  // The card line's frames, then the show behind it.
  for (; hold_ > 0; --hold_) Put(Frame{retrace + lag_ - hold_, nullptr, &left_});
  Put(Frame{retrace + lag_, &view, nullptr});
}

void VideoTimeline::OnVideoMode(pc::Machine& machine, uint8_t mode) {
  texts_.OnVideoMode(machine, mode);
  if (mode == 3 || hold_ >= 0 || !texts_.Last()) return;
  // A copy, because these frames are emitted only at the next graphics retrace, when the card no
  // longer shows this text.
  left_ = machine.GetVga().Text();
  const int64_t shown = machine.Now() - texts_.Last()->timeNs;
  const int64_t frameNs = pc::kClocksPerRetrace * 1'000'000'000 / pc::kPixelClockHz;
  // Rounds up so the hold is never short: if a frame took 14 ms and the screen had been up 290 ms,
  // the missing 710 ms would need 51 frames. A screen already shown long enough gives 0, which
  // still marks the hold as decided.
  hold_ = std::max<int64_t>(
      0, (std::chrono::nanoseconds(kCardLineHold).count() - shown + frameNs - 1) / frameNs);
  lag_ = hold_;
}

void VideoTimeline::OnWaitForKey(pc::Machine& machine) { texts_.OnWaitForKey(machine); }

void VideoTimeline::OnExit(pc::Machine& machine) {
  texts_.OnExit(machine);
  if (machine.GetVga().Mode() != 3) return;
  const pc::TextScreen& screen = machine.GetVga().Text();
  // From the first retrace after the end, as long as kEndScreenNs lasts.
  int64_t first = RetraceNumber(machine.Now()) + 1;
  // Rounded up to whole frames, so the screen lasts at least kEndScreenNs.
  int64_t frames = (kEndScreenNs * pc::kPixelClockHz + pc::kClocksPerRetrace * 1'000'000'000 - 1) /
                   (pc::kClocksPerRetrace * 1'000'000'000);
  for (int64_t i = 0; i < frames; ++i) Put(Frame{first + lag_ + i, nullptr, &screen});
}

PictureMaker::PictureMaker(VideoSize size) : size_(size) {
  // At the native size scaler_ stays null, and both Draw overloads take that as the sign to work
  // without scaling.
  if (size.width != pc::kFrameWidth || size.height != pc::kFrameHeight) {
    Rect area = PictureArea(size.width, size.height);
    scaler_ = std::make_unique<SharpScaler>(area, UpscaleFactors(area, 1 << 16));
  }
}

PictureMaker::~PictureMaker() = default;

void PictureMaker::Draw(const uint8_t* pixels, const uint8_t* dac, uint32_t* out, int pitch) {
  Colours colours = ColoursOf(dac);
  if (scaler_) {
    scaler_->Draw(pixels, colours, Rows{0, pc::kFrameHeight}, out, pitch);
    return;
  }
  for (int y = 0; y < pc::kFrameHeight; ++y, out += pitch, pixels += pc::kFrameWidth)
    for (int x = 0; x < pc::kFrameWidth; ++x) out[x] = colours[pixels[x]];
}

void PictureMaker::Draw(const pc::TextScreen& screen, uint32_t* out, int pitch) {
  if (scaler_) {
    DrawTextScreen(screen, PictureArea(size_.width, size_.height), out, pitch);
    return;
  }
  std::vector<uint32_t> whole(kTextPictureBytes);
  DrawTextScreen(screen, whole.data());
  for (int y = 0; y < pc::kFrameHeight; ++y, out += pitch) {
    // Output pixel (5, 3) averages columns 10 and 11 of rows 6 and 7.
    const uint32_t* top = whole.data() + size_t(2 * y) * kTextPictureWidth;
    const uint32_t* bottom = top + kTextPictureWidth;
    for (int x = 0; x < pc::kFrameWidth; ++x) {
      const uint32_t four[] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
      uint32_t mean = 0xFF000000u;
      for (int shift : {0, 8, 16}) {
        uint32_t sum = 0;
        for (uint32_t p : four) sum += p >> shift & 0xFF;
        // Adding 2 rounds to nearest: two white and two black pixels sum to 510 and give 128. Four
        // times 255 still gives 255, so no channel spills into the next.
        mean |= (sum + 2) / 4 << shift;
      }
      out[x] = mean;
    }
  }
}

namespace {

// BT.709 in 16-bit fractions, luma scaled to 16..235 and chroma to 16..240.
constexpr int kYr = 11966, kYg = 40254, kYb = 4064;
// Each chroma row sums to zero, so any grey gives exactly 128.
constexpr int kUr = -6596, kUg = -22188, kUb = 28784;
constexpr int kVr = 28784, kVg = -26145, kVb = -2639;

int Red(uint32_t p) { return int(p >> 16 & 0xFF); }
int Green(uint32_t p) { return int(p >> 8 & 0xFF); }
int Blue(uint32_t p) { return int(p & 0xFF); }

uint8_t Luma(uint32_t p) {
  // The last two terms are the offset of 16 and a half for rounding. Black gives 16 and white 235.
  return uint8_t((kYr * Red(p) + kYg * Green(p) + kYb * Blue(p) + (16 << 16) + (1 << 15)) >> 16);
}

}  // namespace

void ToYuv420(const uint32_t* argb, int width, int height, int pitch, const Planes& out) {
  // Each pass reads two rows and two columns, so an odd width or height would read and write past
  // the picture's edge.
  for (int y = 0; y < height; y += 2) {
    const uint32_t* top = argb + int64_t(y) * pitch;
    const uint32_t* bottom = top + pitch;
    uint8_t* y0 = out.y + int64_t(y) * out.yPitch;
    uint8_t* y1 = y0 + out.yPitch;
    uint8_t* u = out.u + int64_t(y / 2) * out.cPitch;
    uint8_t* v = out.v + int64_t(y / 2) * out.cPitch;
    for (int x = 0; x < width; x += 2) {
      const uint32_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
      y0[x] = Luma(a);
      y0[x + 1] = Luma(b);
      y1[x] = Luma(c);
      y1[x + 1] = Luma(d);
      // The sums of four, so the mean is a quarter of the weighted sum.
      const int r = Red(a) + Red(b) + Red(c) + Red(d);
      const int g = Green(a) + Green(b) + Green(c) + Green(d);
      const int bl = Blue(a) + Blue(b) + Blue(c) + Blue(d);
      // The shift is 18 rather than 16 because the sums hold four pixels. The 128 offset also
      // keeps the total positive before the shift, as the weights can be negative.
      u[x / 2] = uint8_t((kUr * r + kUg * g + kUb * bl + (128 << 18) + (1 << 17)) >> 18);
      v[x / 2] = uint8_t((kVr * r + kVg * g + kVb * bl + (128 << 18) + (1 << 17)) >> 18);
    }
  }
}

int SharingAudioRate(AudioCodec codec, int cardRate) {
  // AAC at 44100 keeps its rate, while AAC at 22050 or Opus at 44100 gets 48000.
  if (codec == AudioCodec::kAac && (cardRate == 44100 || cardRate == 48000)) return cardRate;
  return 48000;
}

}  // namespace host
