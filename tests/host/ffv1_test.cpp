#include "host/capture/ffv1.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// What FFmpeg's libraries said at their error level.
std::string said;
void Hear(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  said += line;
}

// FFmpeg's FFV1 decoder's picture of one frame of ours, as 0x00RRGGBB; empty when it refuses
// the stream or the frame.
std::vector<uint32_t> Decoded(const host::ffv1::Config& config, const std::vector<uint8_t>& frame) {
  std::vector<uint32_t> out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FFV1);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  std::vector<uint8_t> record = host::ffv1::ConfigurationRecord(config);
  c->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(record.begin(), record.end(), c->extradata);
  c->extradata_size = int(record.size());
  c->width = config.width;
  c->height = config.height;
  // A damaged slice is an error, not hidden.
  c->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  if (avcodec_open2(c, codec, nullptr) == 0 && av_new_packet(packet, int(frame.size())) == 0) {
    std::copy(frame.begin(), frame.end(), packet->data);
    if (avcodec_send_packet(c, packet) == 0 && avcodec_receive_frame(c, picture) == 0 &&
        picture->format == AV_PIX_FMT_0RGB32) {
      for (int y = 0; y < picture->height; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(picture->data[0] + y * picture->linesize[0]);
        for (int x = 0; x < picture->width; ++x) out.push_back(row[x] & 0xFFFFFF);
      }
    }
  }
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return out;
}

// Pictures that take each path of the coder: long runs and their ends at every length, runs
// cut short by a line's end, small differences, and the largest ones, which need the
// escape; slices of unequal sizes.
TEST(Ffv1, FfmpegDecodesEveryPictureBackExactly) {
  std::mt19937 random(7);
  struct Case {
    const char* name;
    int width, height;
    std::function<uint32_t(int, int)> pixel;
  } cases[] = {
      {"black", 64, 40, [](int, int) { return 0u; }},
      {"white", 64, 40, [](int, int) { return 0xFFFFFFu; }},
      {"noise", 97, 61, [&](int, int) { return uint32_t(random()) & 0xFFFFFF; }},
      {"edges between black and pure colours", 130, 66,
       [](int x, int y) {
         const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000};
         return colours[(x / 3 + y / 5) % 5];
       }},
      {"runs of every length", 211, 45,
       [](int x, int y) { return (x * x + y) % (y % 17 + 2) == 0 ? 0x804020u : 0x102030u; }},
      {"a gradient", 101, 77,
       [](int x, int y) { return uint32_t(x * 2) << 16 | uint32_t(y * 3) << 8 | uint32_t(x + y); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ffv1::Config config{c.width, c.height, 4, 3, 1, 1};
    std::vector<uint32_t> pixels;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) pixels.push_back(c.pixel(x, y));
    std::vector<uint8_t> frame;
    host::ffv1::EncodeFrame(config, pixels.data(), c.width, frame);
    std::vector<uint32_t> back = Decoded(config, frame);
    ASSERT_EQ(back.size(), pixels.size());
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
      if (back[i] != pixels[i] && wrong++ == 0) first = i;
    EXPECT_EQ(wrong, 0u) << "first at x " << first % size_t(c.width) << " y "
                         << first / size_t(c.width);
  }
}

// The decoder finds nothing to say of a frame, and a changed byte in any slice fails its CRC.
TEST(Ffv1, EverySliceCarriesItsCrc) {
  av_log_set_callback(Hear);
  host::ffv1::Config config{64, 48, 2, 2, 0, 0};
  std::vector<uint32_t> pixels;
  for (int i = 0; i < 64 * 48; ++i) pixels.push_back(uint32_t(i * 2654435761u) & 0xFFFFFF);
  std::vector<uint8_t> frame;
  host::ffv1::EncodeFrame(config, pixels.data(), 64, frame);
  said.clear();
  EXPECT_EQ(Decoded(config, frame), pixels);
  EXPECT_EQ(said, "");
  for (size_t at : {size_t(1), frame.size() / 3, frame.size() / 2, frame.size() - 12}) {
    std::vector<uint8_t> bad = frame;
    bad[at] ^= 0x10;
    said.clear();
    Decoded(config, bad);
    EXPECT_NE(said.find("CRC mismatch"), std::string::npos) << "byte " << at << ": " << said;
  }
  av_log_set_callback(av_log_default_callback);
}

}  // namespace
