/*
 * Checks captured video end to end by pixels and times, not by file bytes. ShowPictures runs the
 * intro once and keeps three frames. Write feeds them to a VideoHost as four successive retraces,
 * finishes the file and hands it to Decode, which reads it back through libavformat and
 * libavcodec. The size test then compares each decoded frame with the same picture expanded to RGB
 * and put through the window's scaler. The last two tests need no file: they cover size and
 * container names and the recipe comment.
 */
#include "host/capture/capture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "frame/frame.h"
#include "host/picture/picture.h"
#include "pc/machine.h"
#include "testkit/testkit.h"

namespace {

constexpr uint32_t kPicked[] = {150, 1400, 3000};  // the logo, the starfield, the waves

// Three pictures of the show, from different scenes.
std::vector<testkit::Frame> ShowPictures() {
  // Declared before the machine, so the directory object is destroyed after it.
  testkit::TempDir dir;
  pc::MachineConfig config;
  config.card = pc::DefaultCard(pc::CardType::None);
  config.currentDirectory = dir.path();
  // The key is set one past the last picked number, so it does not come before that picture.
  testkit::TestMachine tm(config, {host::KeyAt{kPicked[2] + 1, 0x1E61}});
  tm.host().keep = [](uint32_t n) { return n == kPicked[0] || n == kPicked[1] || n == kPicked[2]; };
  tm.Run(frame::IntroMain);
  return tm.host().frames;
}

// Each pixel is an index into the frame's DAC, three components to an entry: index 5 reads bytes
// 15 to 17. Expand6 widens each component, and the top byte is set to opaque.
std::vector<uint32_t> Expanded(const testkit::Frame& f) {
  std::vector<uint32_t> argb(pc::kFrameBytes);
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint8_t* c = &f.dac[3 * size_t(f.pixels[i])];
    argb[i] = 0xFF000000u | uint32_t(host::Expand6(c[0])) << 16 |
              uint32_t(host::Expand6(c[1])) << 8 | host::Expand6(c[2]);
  }
  return argb;
}

struct Decoded {
  int64_t retrace;
  int width, height;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB
};

// Every frame of the file's video stream, as a player's decoder gives it back.
std::vector<Decoded> Decode(const std::string& path) {
  // A file that does not open gives an empty list, which the caller's check of the frame count
  // turns into a failure.
  std::vector<Decoded> out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(format, nullptr);
  int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, stream->codecpar);
  avcodec_open2(c, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&] {
    // A nonzero result means either that the decoder wants more input or that it has ended, so one
    // loop serves both while packets arrive and at the final flush.
    while (avcodec_receive_frame(c, frame) == 0) {
      EXPECT_EQ(frame->format, AV_PIX_FMT_0RGB32);
      // The container picks its own time base, so the timestamp is rescaled to units of one
      // retrace, rounded to the nearest.
      Decoded d{av_rescale_q(frame->pts, stream->time_base,
                             AVRational{int(pc::kClocksPerRetrace), int(pc::kPixelClockHz)}),
                frame->width,
                frame->height,
                {}};
      for (int y = 0; y < frame->height; ++y) {
        // linesize is in bytes and may include padding past the width, so every row start is
        // computed from it.
        auto* row = reinterpret_cast<const uint32_t*>(frame->data[0] + y * frame->linesize[0]);
        for (int x = 0; x < frame->width; ++x) d.rgb.push_back(row[x] & 0xFFFFFF);
      }
      out.push_back(std::move(d));
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(c, packet);
    av_packet_unref(packet);
    take();
  }
  // A null packet puts the decoder into draining, and the take after it collects frames still held
  // back.
  avcodec_send_packet(c, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  avformat_close_input(&format);
  return out;
}

// The pictures handed to the video host as retraces 10 to 13: the first twice (its packet
// serves again), then the two others.
std::vector<Decoded> Write(const std::vector<testkit::Frame>& pictures, host::VideoSize size,
                           const std::string& path) {
  host::VideoHost video(path, size, -1, host::ShowRecipe{}, false);
  pc::MachineConfig config;
  config.card = pc::DefaultCard(pc::CardType::None);
  testkit::TempDir dir;
  config.currentDirectory = dir.path();
  pc::Machine machine(config, video);
  const testkit::Frame* order[] = {&pictures[0], &pictures[0], &pictures[1], &pictures[2]};
  for (int i = 0; i < 4; ++i) {
    int64_t retrace = 10 + i;
    // The time is the retrace's start in nanoseconds. The integer division can round it down to
    // just before that start, so 1 ns is added to land inside the retrace.
    pc::RetraceView view{true,
                         uint32_t(i + 1),
                         retrace * pc::kClocksPerRetrace * 1'000'000'000 / pc::kPixelClockHz + 1,
                         order[i]->pixels.data(),
                         order[i]->dac.data(),
                         "Test"};
    video.OnRetrace(machine, view);
  }
  // The file is decoded only after Finish, and by then the .part file must be gone.
  EXPECT_TRUE(video.Finish()) << video.Error();
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  return Decode(path);
}

TEST(Video, EachSizeDecodesToTheWindowsSharpScalingOfThePicture) {
  std::vector<testkit::Frame> pictures = ShowPictures();
  ASSERT_EQ(pictures.size(), 3u);
  std::vector<std::vector<uint32_t>> expanded;
  for (const auto& p : pictures) expanded.push_back(Expanded(p));
  testkit::TempDir dir;
  for (const char* name : {"native", "1600x1200", "1440x1080", "2880x2160"}) {
    SCOPED_TRACE(name);
    host::VideoSize size = *host::VideoSizeByName(name);
    std::vector<Decoded> frames = Write(pictures, size, dir.path() + "/" + name + ".nut");
    ASSERT_EQ(frames.size(), 4u);
    // Mirrors the order in Write: the repeated picture must come back as a frame of its own, with
    // its own retrace.
    const std::vector<uint32_t>* source[] = {&expanded[0], &expanded[0], &expanded[1],
                                             &expanded[2]};
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      const Decoded& d = frames[i];
      EXPECT_EQ(d.retrace, int64_t(10 + i));
      ASSERT_EQ(d.width, size.width);
      ASSERT_EQ(d.height, size.height);
      std::vector<uint32_t> want(size_t(size.width) * size_t(size.height));
      host::Rect area = host::PictureArea(size.width, size.height);
      // The native size is the picture itself, with no scaling to imitate.
      if (size.width == 320) {
        want = *source[i];
      } else {
        host::SharpScale(source[i]->data(), area, host::UpscaleFactors(area, 1 << 16), want.data(),
                         size.width);
      }
      // Mismatches are counted so that a bad frame gives one message. wrong++ == 0 holds just at
      // the first mismatch, which fixes the position reported.
      size_t wrong = 0, first = 0;
      for (size_t p = 0; p < want.size(); ++p)
        if ((want[p] & 0xFFFFFF) != d.rgb[p] && wrong++ == 0) first = p;
      EXPECT_EQ(wrong, 0u) << "first at x " << first % size_t(size.width) << " y "
                           << first / size_t(size.width);
      if (size.width == 1600) {
        // Whole factors, 5 across and 6 down: nothing but repeated pixels.
        size_t off = 0;
        // This check does not go through SharpScale: output pixel (1599, 1199) must be source
        // pixel 320 * 199 + 319 = 63999, the last one.
        for (int y = 0; y < 1200; ++y)
          for (int x = 0; x < 1600; ++x)
            off += d.rgb[size_t(1600 * y + x)] !=
                   ((*source[i])[size_t(320 * (y / 6) + x / 5)] & 0xFFFFFF);
        EXPECT_EQ(off, 0u);
      }
    }
  }
}

// Size names are matched with case, container extensions without.
TEST(Video, NamesOfSizesAndContainers) {
  EXPECT_EQ(host::VideoSizeByName("native")->width, 320);
  EXPECT_FALSE(host::VideoSizeByName("640x480"));
  EXPECT_FALSE(host::VideoSizeByName("NATIVE"));
  struct Case {
    const char* path;
    std::optional<host::Container> container;
  } cases[] = {
      {"show.avi", host::Container::kAvi},
      {"a/b.c/show.MOV", host::Container::kMov},
      {"x.nut", host::Container::kNut},
      {"x.Mkv", host::Container::kMkv},
      {"x.mp4", host::Container::kMp4},
      {"x.WebM", host::Container::kWebm},
      {"x.ogv", std::nullopt},
      {"x.avi.part", std::nullopt},
      {"dir.avi/x", std::nullopt},
      {"avi", std::nullopt},
  };
  // Only the last extension of the file name counts: "x.avi.part" fails on .part, the dot in
  // "dir.avi/x" belongs to the directory, and "avi" has no dot.
  for (const Case& c : cases) EXPECT_EQ(host::ContainerOf(c.path), c.container) << c.path;
  EXPECT_TRUE(host::RateWarning(host::Container::kAvi).empty());
  EXPECT_FALSE(host::RateWarning(host::Container::kMkv).empty());
  EXPECT_FALSE(host::RateWarning(host::Container::kWebm).empty());
  EXPECT_TRUE(host::RateWarning(host::Container::kMp4).empty());
}

// What --verify reads back is what --video wrote, and nothing else passes for it.
TEST(Video, TheRecipeInTheCommentReadsBack) {
  // The keys are deliberately out of time order and two share 300, so the text must keep them as
  // given, neither sorted nor merged.
  host::ShowRecipe recipe{pc::CardType::SoundBlasterPro,
                          8639999,
                          {{0, 0x1E61}, {300, 0x011B}, {300, 0x3920}, {7000, 0x4D00}, {12, 0x0231}},
                          "1.2.3"};
  std::string comment = host::RecipeComment(recipe);
  EXPECT_EQ(comment,
            "talux 1.2.3: --card sbpro --seed 8639999 --key-at 0:a --key-at 300:escape "
            "--key-at 300:space --key-at 7000:right --key-at 12:1");
  EXPECT_EQ(host::RecipeFromComment(comment), recipe);
  // The last three strings each spoil an otherwise complete recipe in one place: an unknown
  // option, an unknown key name, a seed out of range. The earlier ones lack a required part, such
  // as the seed.
  for (const char* other : {"", "talux 1.2.3", "talux 1.2.3: --card gus", "made by hand",
                            "talux 1.2.3: --card gus --seed 1 --record x",
                            "talux 1.2.3: --card gus --seed 1 --key-at 5:nokey",
                            "talux 1.2.3: --card gus --seed 99999999"})
    EXPECT_FALSE(host::RecipeFromComment(other)) << other;
}

}  // namespace
