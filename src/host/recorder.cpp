/*
 * Records a run to a directory while the scripted host drives it: a timeline line for each
 * graphics retrace, PNGs of the chosen frames and a WAV file. The constructor makes the
 * directories and opens the timeline, whereas the audio file opens with the first samples. OnExit
 * settles both, and the destructor covers a run that ends without it. A frame or audio file that
 * can't be written doesn't stop the run: the first message stays in error_.
 */
#include "host/recorder.h"

#include <png.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "pc/machine.h"

namespace host {

namespace {

// Shifting keeps the byte order independent of the machine's: 0x1234 in 2 bytes gives 34 12.
void PutLe(std::FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f);
}

// Called with 0 before the samples and with the counted size after them. The header takes the same
// 44 bytes both times, so rewriting it leaves the samples alone.
void WriteWavHeader(std::FILE* f, int channels, int rate, uint32_t dataBytes) {
  std::fseek(f, 0, SEEK_SET);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36.
  PutLe(f, 36 + dataBytes, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  PutLe(f, 16, 4);
  PutLe(f, 1, 2);  // PCM
  PutLe(f, uint32_t(channels), 2);
  PutLe(f, uint32_t(rate), 4);
  // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
  PutLe(f, uint32_t(rate * channels * 2), 4);
  PutLe(f, uint32_t(channels * 2), 2);
  PutLe(f, 16, 2);
  std::fwrite("data", 1, 4, f);
  PutLe(f, dataBytes, 4);
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, const uint8_t* dac6) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, which then returns nonzero, so its
  // later failures take this cleanup too.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int e = 0; e < 256; ++e)
    palette[e] = png_color{Expand6(dac6[3 * e]), Expand6(dac6[3 * e + 1]), Expand6(dac6[3 * e + 2])};
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < 200; ++y) png_write_row(png, const_cast<png_bytep>(pixels + 320 * y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Flushing brings out write errors still held back by stdio's buffer; fclose stands first in the
  // return so that the file is closed either way.
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

Recorder::Recorder(std::string dir, FrameSet frames, std::vector<KeyAt> keys)
    : ScriptedHost(std::move(keys)), dir_(std::move(dir)), frames_(std::move(frames)) {
  std::error_code ec;
  std::filesystem::create_directories(dir_ + "/frames", ec);
  if (ec) throw std::runtime_error("cannot create " + dir_ + "/frames: " + ec.message());
  timeline_ = std::fopen((dir_ + "/timeline.tsv").c_str(), "w");
  if (!timeline_)
    throw std::runtime_error("cannot write " + dir_ + "/timeline.tsv: " + std::strerror(errno));
  std::fputs("frame\ttime_us\tscene\n", timeline_);
  // A stale recording's audio must not pass for this run's.
  std::filesystem::remove(dir_ + "/audio.wav", ec);
}

Recorder::~Recorder() {
  if (timeline_) std::fclose(timeline_);
  FinishAudio();
}

void Recorder::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  ScriptedHost::OnRetrace(machine, view);
  if (!view.graphics) return;
  // The view's text need not end in a null, hence the explicit length.
  std::fprintf(timeline_, "%u\t%lld\t%.*s\n", view.frame, static_cast<long long>(view.timeNs / 1000),
               int(view.scene.size()), view.scene.data());
  if (!frames_.Contains(view.frame)) return;
  char name[32];
  std::snprintf(name, sizeof name, "/frames/%06u.png", view.frame);
  if (!WriteIndexedPng(dir_ + name, view.pixels, view.dac) && error_.empty())
    error_ = "cannot write " + dir_ + name;
}

bool Recorder::ConsoleWrite(std::string_view text) {
  ScriptedHost::ConsoleWrite(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void Recorder::OnAudio(std::span<const int16_t> samples, int channels, int rate) {
  if (!audio_) {
    audio_ = std::fopen((dir_ + "/audio.wav").c_str(), "wb");
    if (!audio_) {
      if (error_.empty()) error_ = "cannot write " + dir_ + "/audio.wav";
      return;
    }
    WriteWavHeader(audio_, channels, rate, 0);
    audioChannels_ = channels;
    audioRate_ = rate;
  }
  for (int16_t s : samples) PutLe(audio_, uint16_t(s), 2);
  audioBytes_ += samples.size() * 2;
}

void Recorder::FinishAudio() {
  if (!audio_) return;
  WriteWavHeader(audio_, audioChannels_, audioRate_, uint32_t(audioBytes_));
  std::fclose(audio_);
  // Null makes the destructor's call do nothing after OnExit.
  audio_ = nullptr;
}

void Recorder::OnExit(pc::Machine&, int) {
  if (timeline_ && std::fflush(timeline_) != 0 && error_.empty())
    error_ = "cannot write " + dir_ + "/timeline.tsv";
  FinishAudio();
}

}  // namespace host
