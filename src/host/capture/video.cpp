#include "host/capture/capture.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "host/capture/ffv1.h"
#include "host/capture/libav.h"
#include "host/capture/video_picture.h"
#include "host/core/core.h"
#include "host/sound/sound.h"
#include "host/system/system.h"
#include "pc/files.h"
#include "pc/machine.h"
#include "platform/files.h"
#include "platform/process.h"

namespace host {

namespace {

const Libav* av = nullptr;

constexpr AVRational kFrameTime{int(pc::kClocksPerRetrace), int(pc::kPixelClockHz)};
constexpr AVRational kFrameRate{int(pc::kPixelClockHz), int(pc::kClocksPerRetrace)};

// What the show is, for the file's tags.
constexpr const char* kTitle = "TALUX";
constexpr const char* kGroup = "DEMO TEAM";
constexpr const char* kYear = "1995";
constexpr const char* kCopyright =
    "2026 Seed 3ac65bbc maintainers. The show (art, music, fonts and texts) is licensed "
    "under CC BY 4.0, https://creativecommons.org/licenses/by/4.0/";
constexpr const char* kLicence = "CC-BY-4.0";

const char* CardName(pc::CardType card) {
  switch (card) {
    case pc::CardType::None: return "none";
    case pc::CardType::SoundBlaster: return "sb";
    case pc::CardType::SoundBlasterPro: return "sbpro";
    case pc::CardType::Gus: return "gus";
  }
  return "none";
}

// The command line's name of a key code.
std::string KeyName(uint16_t code) {
  static constexpr const char* kNames[] = {"space", "enter", "escape", "f1",   "f2",   "f3",  "f4",
                                           "f5",    "f6",    "f7",     "f8",   "f9",   "f10", "f11",
                                           "f12",   "up",    "down",   "left", "right"};
  for (char c = 'a'; c <= 'z'; ++c)
    if (KeyCodeByName(std::string(1, c)) == code) return std::string(1, c);
  for (char c = '0'; c <= '9'; ++c)
    if (KeyCodeByName(std::string(1, c)) == code) return std::string(1, c);
  for (const char* name : kNames)
    if (KeyCodeByName(name) == code) return name;
  return "a";  // every key of a script was named, or is the plain key
}

// The temporary name beside path: path.part, or where that would be too long a name, the
// name cut short (at a character's start) with a hash of the whole of it.
std::string TemporaryName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = path.substr(dir.size());
  const size_t max = platform::LongestName(dir);
  if (name.size() + 5 <= max) return path + ".part";
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  size_t keep = max - 5 - 9;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  char tail[16];
  std::snprintf(tail, sizeof tail, "~%08x.part", hash);
  return dir + name.substr(0, keep) + tail;
}

// Whether the start of a file is what this container's muxer writes first (or nothing):
// a file that a run of ours began.
bool LooksOurs(const uint8_t* head, size_t size, Container container) {
  if (size == 0) return true;
  auto at = [&](size_t offset, const char* text) {
    size_t n = std::strlen(text);
    return size >= offset + n && std::memcmp(head + offset, text, n) == 0;
  };
  switch (container) {
    case Container::kAvi: return at(0, "RIFF") && at(8, "AVI ");
    case Container::kMov:
    case Container::kMp4:
      return at(4, "ftyp") || at(4, "wide") || at(4, "mdat") || at(4, "free") || at(4, "moov");
    case Container::kNut: return at(0, "nut/multimedia container");
    case Container::kMkv:
    case Container::kWebm: return at(0, "\x1A\x45\xDF\xA3");
  }
  return false;
}

// The temporary file, made exclusively and held from its first moment, so that a file
// there unheld is none of a live run's. One that a killed run left (unheld, and begun as
// ours) is replaced, and note says so.
int CreateTemporary(const std::string& part, Container container, std::string& note) {
  auto refuse = [&](const std::string& why) {
    return FileError("cannot create " + part + ": " + why);
  };
  auto fail = [&](int err) { return refuse(std::strerror(err)); };
  for (int attempt = 0; attempt < 2; ++attempt) {
    int error = 0;
    int fd = platform::CreateHeld(part, error);
    if (fd >= 0) return fd;
    if (error != EEXIST) throw fail(error);
    std::string kind = NotPlainFile(part);
    if (!kind.empty()) throw refuse("it is " + kind);
    int old = platform::TakeHold(part, error);
    if (old < 0) throw error == EBUSY ? refuse("another run is writing it") : fail(EEXIST);
    uint8_t head[32];
    long long got = platform::ReadAt(old, 0, head, sizeof head);
    bool ours = got >= 0 && LooksOurs(head, size_t(got), container);
    if (!ours || attempt > 0) {
      platform::Close(old);
      throw fail(EEXIST);
    }
    bool removed = platform::RemoveFile(part);
    int why = errno;
    platform::Close(old);
    if (!removed) throw FileError("cannot replace " + part + ": " + std::strerror(why));
    note = "replaced " + part + ", which a run that did not finish left behind";
  }
  throw fail(EEXIST);
}

// A frame as it waits to be coded: a picture of the show, or a text screen.
struct Frame {
  bool text = false;
  std::array<uint8_t, pc::kFrameBytes> pixels;
  std::array<uint8_t, 768> dac;
  pc::TextScreen screen;
  bool Same(const Frame& other) const {
    return text == other.text &&
           (text ? screen == other.screen : pixels == other.pixels && dac == other.dac);
  }
};

}  // namespace

std::string RecipeComment(const ShowRecipe& recipe) {
  std::string text = "talux " + recipe.version + ": --card " + CardName(recipe.card) + " --seed " +
                     std::to_string(recipe.seed);
  for (const KeyAt& key : recipe.keys)
    text += " --key-at " + std::to_string(key.frame) + ":" + KeyName(key.code);
  return text;
}

std::optional<ShowRecipe> RecipeFromComment(std::string_view comment) {
  static constexpr std::string_view kStart = "talux ";
  size_t colon = comment.find(": ");
  if (comment.substr(0, kStart.size()) != kStart || colon == std::string_view::npos)
    return std::nullopt;
  ShowRecipe recipe;
  recipe.version = std::string(comment.substr(kStart.size(), colon - kStart.size()));
  std::vector<std::string> args;
  std::string_view rest = comment.substr(colon + 2);
  while (!rest.empty()) {
    size_t space = rest.find(' ');
    args.emplace_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  for (size_t i = 0; i < args.size(); i += 2)
    if (i + 1 >= args.size() ||
        (args[i] != "--card" && args[i] != "--seed" && args[i] != "--key-at"))
      return std::nullopt;
  try {
    Options options = ParseOptions(args);
    if (!options.card || !options.seed) return std::nullopt;
    recipe.card = *options.card;
    recipe.seed = *options.seed;
    recipe.keys = options.keys;
  } catch (const OptionError&) {
    return std::nullopt;
  }
  return recipe;
}

OutlineHost::OutlineHost(std::vector<KeyAt> keys)
    : ScriptedHost(std::move(keys)), timeline_([this](const VideoTimeline::Frame& frame) {
        if (frame.ofShow()) {
          const std::string_view scene = frame.show->scene;
          if (outline_.scenes.empty() || outline_.scenes.back().name != scene)
            outline_.scenes.push_back({frame.pts, std::string(scene)});
          outline_.frames = frame.show->frame;
        }
        outline_.endPts = frame.pts + 1;
      }) {}

void OutlineHost::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  ScriptedHost::OnRetrace(machine, view);
  timeline_.OnRetrace(view);
}

void OutlineHost::OnVideoMode(pc::Machine& machine, uint8_t mode) {
  timeline_.OnVideoMode(machine, mode);
}

uint16_t OutlineHost::WaitForKey(pc::Machine& machine) {
  timeline_.OnWaitForKey(machine);
  return ScriptedHost::WaitForKey(machine);
}

void OutlineHost::OnExit(pc::Machine& machine, int) { timeline_.OnExit(machine); }

std::string RateWarning(Container container) {
  if (container != Container::kMkv && container != Container::kWebm) return "";
  return std::string(container == Container::kMkv ? "Matroska" : "WebM") +
         " keeps times in whole milliseconds: the frame rate of " +
         std::to_string(pc::kPixelClockHz) + "/" + std::to_string(pc::kClocksPerRetrace) +
         " is stored rounded (use .avi, .mov, .nut or .mp4 to keep it exact)";
}

// The file, the muxer and the encoders. The machine's thread hands in pictures and audio
// and writes everything to the muxer in order; worker threads draw and code the pictures.
// FFV1 (host/ffv1.h) codes every frame as a key frame, so its workers take turns, each a
// frame at a time; the sharing codecs have one worker, whose encoder threads itself. The
// pictures in flight are bounded: a ring of indexed frames, and a drawn picture for each
// worker, as many as fit the memory kept for them.
class VideoHost::Writer {
 public:
  Writer(std::string path, VideoSize size, int quality, ShowRecipe recipe);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  void SetOutline(ShowOutline outline) { outline_ = std::move(outline); }
  // The next frame of the file; lag: the timeline's, the retraces the file runs behind the
  // machine.
  void Add(const VideoTimeline::Frame& frame, int64_t lag);
  void Audio(std::span<const int16_t> samples, int channels, int rate, int64_t nowNs);
  bool Finish();
  void Discard();
  const std::string& Error() const { return error_; }
  uint64_t Bytes() const { return bytes_; }
  double Seconds() const;

 private:
  struct Job {
    Frame frame;
    int64_t pts = 0;
    bool repeat = false;  // the same picture as the frame before (FFV1 only)
    bool done = false;
    int error = 0;
    std::vector<AVPacket*> packets;
  };
  struct Worker {
    AVCodecContext* codec = nullptr;
    AVFrame* picture = nullptr;
    std::unique_ptr<PictureMaker> maker;
    std::vector<uint32_t> argb;  // the drawn picture
    std::vector<uint8_t> bytes;  // an FFV1 frame
    std::thread thread;
  };

  void Fail(const std::string& why);
  void FailCoding(const char* what, int code);
  void FailWrite(int code);
  bool Start(int64_t lag);
  // Start's steps: the muxer writing through our I/O; the picture makers and the encoders;
  // the video stream; the header. Each false, having failed, when it could not.
  bool OpenMuxer();
  bool MakeWorkers();
  bool AddVideoStream();
  bool WriteHeader();
  void Submit(const Frame& frame, int64_t pts);
  bool OpenAudio(int64_t lag);
  void AddTags();
  AVCodecContext* OpenVideoEncoder(int threads);
  void Work(Worker& worker);
  int Encode(Worker& worker, Job& job);
  int Receive(AVCodecContext* codec, Job& job);
  // Writes the pictures coded so far in order, waiting for those before waitFor.
  void WriteDone(uint64_t waitFor);
  void WriteVideo(Job& job);
  void EncodeAudio(bool flush);
  void StopWorkers();
  // Stops them and frees their encoders.
  void FreeWorkers();
  void ClosePart();
  static int WriteBytes(void* opaque, uint8_t* buffer, int size);
  static int ReadBytes(void* opaque, uint8_t* buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);
  static int OpenAgain(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                       AVDictionary** options);
  static int CloseAgain(AVFormatContext* s, AVIOContext* pb);

  std::string path_, part_;
  VideoSize size_;
  int quality_;
  ShowRecipe recipe_;
  ShowOutline outline_;
  Container container_;
  ContainerFormat format_{};
  ffv1::Config ffv1_{};
  int fd_ = -1;         // the temporary file, locked while open
  int64_t readAt_ = 0;  // where a second pass over the file reads (mp4's fast start)
  int writeErrno_ = 0;
  uint64_t bytes_ = 0;
  std::string error_;
  bool failed_ = false, started_ = false, renamed_ = false;

  AVFormatContext* muxer_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVCodecContext* audioCodec_ = nullptr;
  AVFrame* audioFrame_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVPacket* lastVideo_ = nullptr;  // the packet repeated for an unchanged picture

  // Audio from the start of playback; held until the header is out. The sharing codecs
  // take it at their rate.
  int audioRate_ = 0, audioChannels_ = 0, codedRate_ = 0;
  std::unique_ptr<Resampler> resampler_;
  int64_t audioPts_ = 0, audioStartNs_ = 0;
  std::vector<int16_t> audioPending_, resampled_;
  int64_t audioEnd_ = 0, videoEnd_ = 0;

  int64_t firstRetrace_ = -1;
  // The text screens before the show's first frame, held until the header is out.
  std::vector<std::pair<Frame, int64_t>> early_;
  Frame previous_{};
  bool hasPrevious_ = false;

  // The ring of pictures in flight, in order: slot s % size.
  std::vector<Job> jobs_;
  std::vector<Worker> workers_;
  std::mutex lock_;
  std::condition_variable workReady_, jobDone_;
  std::deque<Job*> toCode_;  // in order; a slot is used again only once written
  uint64_t submitted_ = 0, written_ = 0;
  bool stopping_ = false;
};

VideoHost::Writer::Writer(std::string path, VideoSize size, int quality, ShowRecipe recipe)
    : path_(std::move(path)), size_(size), quality_(quality), recipe_(std::move(recipe)) {
  container_ = *ContainerOf(path_);
  format_ = FormatOf(container_);
  av = &LoadLibav();
  part_ = TemporaryName(path_);
  // What takes the name at the end must be a file that the rename may replace.
  std::string kind = NotPlainFile(path_);
  if (!kind.empty()) throw FileError("cannot write " + path_ + ": it is " + kind);
  std::string note;
  fd_ = CreateTemporary(part_, container_, note);
  pc::NoteHostFile(part_);
  if (!note.empty()) std::fprintf(stderr, "talux: %s\n", note.c_str());
  packet_ = av->av_packet_alloc();
  lastVideo_ = av->av_packet_alloc();
  if (!packet_ || !lastVideo_) Fail("out of memory");
}

VideoHost::Writer::~Writer() {
  FreeWorkers();
  if (muxer_ && muxer_->pb) {
    // The context leaves its buffer (ours, or one it put in its place) to its owner.
    av->av_freep(&muxer_->pb->buffer);
    av->avio_context_free(&muxer_->pb);
  }
  av->avformat_free_context(muxer_);
  av->avcodec_free_context(&audioCodec_);
  av->av_frame_free(&audioFrame_);
  av->av_packet_free(&packet_);
  av->av_packet_free(&lastVideo_);
  for (Job& job : jobs_)
    for (AVPacket*& p : job.packets) av->av_packet_free(&p);
  ClosePart();
}

// Removed while still locked: unlocked, another run would take it for a killed run's.
void VideoHost::Writer::ClosePart() {
  if (fd_ < 0) return;
  if (!renamed_) platform::RemoveFile(part_);
  platform::Close(std::exchange(fd_, -1));
  pc::ForgetHostFile(part_);
}

// A coding failure: out of memory said as such, as everywhere else in the program.
void VideoHost::Writer::FailCoding(const char* what, int code) {
  Fail(code == AVERROR(ENOMEM) ? std::string("out of memory coding ") + what
                               : std::string("cannot code ") + what + ": " + AvError(code));
}

void VideoHost::Writer::Fail(const std::string& why) {
  if (!failed_) error_ = why;
  failed_ = true;
}

void VideoHost::Writer::FailWrite(int code) {
  Fail("cannot write " + part_ + ": " + (writeErrno_ ? std::strerror(writeErrno_) : AvError(code)));
}

int VideoHost::Writer::WriteBytes(void* opaque, uint8_t* buffer, int size) {
  auto& self = *static_cast<Writer*>(opaque);
  if (platform::WriteAll(self.fd_, buffer, size_t(size))) return size;
  self.writeErrno_ = errno;
  return AVERROR(self.writeErrno_);
}

int64_t VideoHost::Writer::Seek(void* opaque, int64_t offset, int whence) {
  auto& self = *static_cast<Writer*>(opaque);
  if (whence & AVSEEK_SIZE) {
    int64_t size = platform::SizeOf(self.fd_);
    return size >= 0 ? size : AVERROR(errno);
  }
  int64_t at = platform::Seek(self.fd_, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// The second pass of a fast start reads the file back: through its descriptor, at an
// offset of its own.
int VideoHost::Writer::ReadBytes(void* opaque, uint8_t* buffer, int size) {
  auto& self = *static_cast<Writer*>(opaque);
  long long n = platform::ReadAt(self.fd_, uint64_t(self.readAt_), buffer, size_t(size));
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  self.readAt_ += n;
  return int(n);
}

int VideoHost::Writer::OpenAgain(AVFormatContext* s, AVIOContext** pb, const char*, int flags,
                                 AVDictionary**) {
  auto& self = *static_cast<Writer*>(s->opaque);
  if (!(flags & AVIO_FLAG_READ) || (flags & AVIO_FLAG_WRITE)) return AVERROR(EPERM);
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(av->av_malloc(kBuffer));
  if (!buffer) return AVERROR(ENOMEM);
  self.readAt_ = 0;
  *pb = av->avio_alloc_context(
      buffer, kBuffer, 0, &self, ReadBytes, nullptr, [](void* opaque, int64_t offset, int whence) {
        auto& me = *static_cast<Writer*>(opaque);
        if (whence & AVSEEK_SIZE) return Seek(opaque, offset, whence);
        int64_t at = (whence & ~AVSEEK_FORCE) == SEEK_SET   ? offset
                     : (whence & ~AVSEEK_FORCE) == SEEK_CUR ? me.readAt_ + offset
                                                            : -1;
        if (at < 0) return int64_t(AVERROR(EINVAL));
        me.readAt_ = at;
        return at;
      });
  if (!*pb) {
    av->av_freep(&buffer);
    return AVERROR(ENOMEM);
  }
  return 0;
}

int VideoHost::Writer::CloseAgain(AVFormatContext*, AVIOContext* pb) {
  av->av_freep(&pb->buffer);
  av->avio_context_free(&pb);
  return 0;
}

AVCodecContext* VideoHost::Writer::OpenVideoEncoder(int threads) {
  const AVCodec* codec = av->avcodec_find_encoder_by_name(
      format_.video == VideoCodec::kH264 ? "libx264" : "libvpx-vp9");
  AVCodecContext* c = codec ? av->avcodec_alloc_context3(codec) : nullptr;
  if (!c) return nullptr;
  c->width = size_.width;
  c->height = size_.height;
  c->time_base = kFrameTime;
  c->framerate = kFrameRate;
  // Shown at 4:3: the picture's own pixels are 5:6, those of the 4:3 sizes square.
  bool native = size_.width == pc::kFrameWidth && size_.height == pc::kFrameHeight;
  c->sample_aspect_ratio = native ? AVRational{5, 6} : AVRational{1, 1};
  c->thread_count = threads;
  if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->color_range = AVCOL_RANGE_MPEG;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->chroma_sample_location = AVCHROMA_LOC_CENTER;  // the mean of its 2x2 pixels
  // The frames each encoder holds (its threads' and those it looks ahead at) are what
  // its memory grows with.
  if (format_.video == VideoCodec::kH264) {
    c->thread_count = std::min(threads, 4);
    av->av_opt_set(c->priv_data, "preset", "medium", 0);
    av->av_opt_set_int(c->priv_data, "crf", quality_ >= 0 ? quality_ : 16, 0);
    av->av_opt_set(c->priv_data, "x264-params", "rc-lookahead=20", 0);
  } else {
    c->thread_count = std::min(threads, 8);
    av->av_opt_set_int(c->priv_data, "crf", quality_ >= 0 ? quality_ : 24, 0);
    c->bit_rate = 0;  // constant quality alone
    av->av_opt_set(c->priv_data, "deadline", "good", 0);
    av->av_opt_set_int(c->priv_data, "cpu-used", 4, 0);
    av->av_opt_set_int(c->priv_data, "row-mt", 1, 0);
    av->av_opt_set_int(c->priv_data, "tile-columns", 2, 0);
    av->av_opt_set_int(c->priv_data, "lag-in-frames", 25, 0);
  }
  if (av->avcodec_open2(c, codec, nullptr) < 0) av->avcodec_free_context(&c);
  return c;
}

bool VideoHost::Writer::OpenAudio(int64_t lag) {
  const AVCodec* codec = nullptr;
  switch (format_.audio) {
    case AudioCodec::kPcm: codec = av->avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE); break;
    case AudioCodec::kFlac: codec = av->avcodec_find_encoder(AV_CODEC_ID_FLAC); break;
    case AudioCodec::kAac: codec = av->avcodec_find_encoder(AV_CODEC_ID_AAC); break;
    case AudioCodec::kOpus: codec = av->avcodec_find_encoder_by_name("libopus"); break;
  }
  audioCodec_ = codec ? av->avcodec_alloc_context3(codec) : nullptr;
  if (!audioCodec_) {
    Fail("cannot set up the audio encoder");
    return false;
  }
  bool lossy = format_.audio == AudioCodec::kAac || format_.audio == AudioCodec::kOpus;
  codedRate_ = lossy ? SharingAudioRate(format_.audio, audioRate_) : audioRate_;
  if (codedRate_ != audioRate_) {
    try {
      resampler_ = std::make_unique<Resampler>(audioChannels_, audioRate_, codedRate_);
    } catch (const std::runtime_error&) {
      Fail("cannot set up the audio resampler");
      return false;
    }
  }
  audioCodec_->sample_fmt =
      format_.audio == AudioCodec::kAac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  audioCodec_->sample_rate = codedRate_;
  av->av_channel_layout_default(&audioCodec_->ch_layout, audioChannels_);
  audioCodec_->time_base = AVRational{1, codedRate_};
  if (lossy) audioCodec_->bit_rate = 96000 * audioChannels_;
  if (muxer_->oformat->flags & AVFMT_GLOBALHEADER)
    audioCodec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  audioStream_ = av->avformat_new_stream(muxer_, nullptr);
  audioFrame_ = av->av_frame_alloc();
  if (av->avcodec_open2(audioCodec_, codec, nullptr) < 0 || !audioStream_ || !audioFrame_ ||
      av->avcodec_parameters_from_context(audioStream_->codecpar, audioCodec_) < 0) {
    Fail("cannot set up the audio encoder");
    return false;
  }
  audioStream_->time_base = audioCodec_->time_base;
  audioFrame_->format = audioCodec_->sample_fmt;
  audioFrame_->sample_rate = codedRate_;
  av->av_channel_layout_copy(&audioFrame_->ch_layout, &audioCodec_->ch_layout);
  audioFrame_->nb_samples = audioCodec_->frame_size > 0 ? audioCodec_->frame_size : 4096;
  if (av->av_frame_get_buffer(audioFrame_, 0) < 0) {
    Fail("out of memory");
    return false;
  }
  // The first sample's time at the coded rate, as far behind the machine as the show.
  if (container_ != Container::kAvi) {
    __extension__ using Wide = __int128;
    Wide ns =
        Wide(audioStartNs_) * pc::kPixelClockHz + Wide(lag) * pc::kClocksPerRetrace * 1'000'000'000;
    Wide den = Wide(pc::kPixelClockHz) * 1'000'000'000;
    audioPts_ = int64_t((ns * codedRate_ + den / 2) / den);
  }
  return true;
}

void VideoHost::Writer::AddTags() {
  AVDictionary** tags = &muxer_->metadata;
  av->av_dict_set(tags, "title", kTitle, 0);
  av->av_dict_set(tags, "artist", kGroup, 0);
  av->av_dict_set(tags, "date", kYear, 0);
  av->av_dict_set(tags, "comment", RecipeComment(recipe_).c_str(), 0);
  av->av_dict_set(tags, "copyright", kCopyright, 0);
  av->av_dict_set(tags, "license", kLicence, 0);
  if (!format_.chapters) return;
  // A chapter for each scene, from its first frame to the next one's.
  const auto& scenes = outline_.scenes;
  for (size_t i = 0; i < scenes.size(); ++i) {
    auto* chapter = static_cast<AVChapter*>(av->av_mallocz(sizeof(AVChapter)));
    auto* grown = static_cast<AVChapter**>(
        chapter
            ? av->av_realloc_array(muxer_->chapters, muxer_->nb_chapters + 1, sizeof(AVChapter*))
            : nullptr);
    if (!grown) {
      av->av_freep(&chapter);
      Fail("out of memory");
      return;
    }
    muxer_->chapters = grown;
    muxer_->chapters[muxer_->nb_chapters++] = chapter;
    chapter->id = int64_t(i + 1);
    // In ticks of the pixel clock's frame rate (NUT takes no other fraction than one over a
    // number).
    chapter->time_base = AVRational{1, int(pc::kPixelClockHz)};
    chapter->start = (scenes[i].pts - firstRetrace_) * pc::kClocksPerRetrace;
    chapter->end = ((i + 1 < scenes.size() ? scenes[i + 1].pts : outline_.endPts) - firstRetrace_) *
                   pc::kClocksPerRetrace;
    av->av_dict_set(&chapter->metadata, "title", scenes[i].name.c_str(), 0);
  }
}

bool VideoHost::Writer::Start(int64_t lag) {
  started_ = true;
#if defined(__GLIBC__)
  // The encoders' threads share the one heap instead of reserving 64 MB of address space
  // each for one of their own: their allocations are few, a packet a frame.
  ::mallopt(M_ARENA_MAX, 1);
#endif
  // Faults come back to us and are said in one line of our own.
  av->av_log_set_level(AV_LOG_QUIET);
  if (!OpenMuxer() || !MakeWorkers() || !AddVideoStream()) return false;
  if (audioRate_ > 0 && !OpenAudio(lag)) return false;
  AddTags();
  if (failed_ || !WriteHeader()) return false;
  jobs_.resize(2 * workers_.size() + 2);
  for (Worker& w : workers_) w.thread = std::thread([this, &w] { Work(w); });
  EncodeAudio(false);
  return !failed_;
}

bool VideoHost::Writer::OpenMuxer() {
  if (av->avformat_alloc_output_context2(&muxer_, nullptr, format_.muxer, nullptr) < 0) {
    Fail("cannot make a " + std::string(format_.muxer) + " file");
    return false;
  }
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(av->av_malloc(kBuffer));
  io_ = buffer ? av->avio_alloc_context(buffer, kBuffer, 1, this, nullptr, WriteBytes, Seek)
               : nullptr;
  if (!io_) {
    av->av_freep(&buffer);
    Fail("out of memory");
    return false;
  }
  muxer_->pb = io_;
  muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
  muxer_->opaque = this;
  muxer_->io_open = OpenAgain;
  muxer_->io_close2 = CloseAgain;
  return true;
}

bool VideoHost::Writer::MakeWorkers() {
  // FFV1, our own encoder: as many as the cores, or as many pictures as fit 256 MB, each
  // worker coding whole frames (at most 8, already far faster than the show). The sharing
  // codecs: one encoder threading itself.
  const unsigned cores = platform::Cores();
  const uint64_t pixels = uint64_t(size_.width) * uint64_t(size_.height);
  const bool native = size_.width == pc::kFrameWidth && size_.height == pc::kFrameHeight;
  size_t count = 1;
  if (Lossless(format_.video))
    count = size_t(std::clamp<uint64_t>((256ull << 20) / (8 * pixels), 1, std::min(cores, 8u)));
  const int threads = int(std::clamp<unsigned>(cores, 1, 16));
  // Slices of the picture, the decoder's threads' share: whole rows of pixels at any size.
  ffv1_ =
      ffv1::Config{size_.width, size_.height, 4, native ? 2 : 4, native ? 5 : 1, native ? 6 : 1};
  workers_.resize(count);
  for (Worker& w : workers_) {
    w.maker = std::make_unique<PictureMaker>(size_);
    w.argb.resize(size_t(pixels));
    if (Lossless(format_.video)) continue;
    w.codec = OpenVideoEncoder(threads);
    w.picture = av->av_frame_alloc();
    if (!w.codec || !w.picture) {
      Fail(std::string("cannot set up the ") +
           (format_.video == VideoCodec::kH264 ? "H.264" : "VP9") + " encoder");
      return false;
    }
    w.picture->format = w.codec->pix_fmt;
    w.picture->width = size_.width;
    w.picture->height = size_.height;
    if (av->av_frame_get_buffer(w.picture, 0) < 0) {
      Fail("out of memory");
      return false;
    }
  }
  return true;
}

bool VideoHost::Writer::AddVideoStream() {
  videoStream_ = av->avformat_new_stream(muxer_, nullptr);
  if (!videoStream_) {
    Fail("out of memory");
    return false;
  }
  if (Lossless(format_.video)) {
    AVCodecParameters* par = videoStream_->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_FFV1;
    par->format = AV_PIX_FMT_0RGB32;
    par->width = size_.width;
    par->height = size_.height;
    par->bits_per_raw_sample = 8;
    par->field_order = AV_FIELD_PROGRESSIVE;
    par->sample_aspect_ratio = AVRational{ffv1_.sarNum, ffv1_.sarDen};
    const std::vector<uint8_t> record = ffv1::ConfigurationRecord(ffv1_);
    par->extradata =
        static_cast<uint8_t*>(av->av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) {
      Fail("out of memory");
      return false;
    }
    std::copy(record.begin(), record.end(), par->extradata);
    par->extradata_size = int(record.size());
  } else if (av->avcodec_parameters_from_context(videoStream_->codecpar, workers_.front().codec) <
             0) {
    Fail("out of memory");
    return false;
  }
  videoStream_->time_base = kFrameTime;
  videoStream_->avg_frame_rate = kFrameRate;
  videoStream_->r_frame_rate = kFrameRate;
  videoStream_->sample_aspect_ratio = videoStream_->codecpar->sample_aspect_ratio;
  return true;
}

bool VideoHost::Writer::WriteHeader() {
  AVDictionary* options = nullptr;
  // The retrace's own clock, so that each frame lasts a whole number of ticks.
  if (container_ == Container::kMov || container_ == Container::kMp4) {
    const std::string tick = std::to_string(pc::kPixelClockHz);
    av->av_dict_set(&options, "video_track_timescale", tick.c_str(), 0);
    av->av_dict_set(&options, "movie_timescale", tick.c_str(), 0);  // start times to the tick
  }
  // For the web: the index first, so that playing can begin before the whole file is in.
  if (container_ == Container::kMp4) av->av_dict_set(&options, "movflags", "+faststart", 0);
  int ret = av->avformat_init_output(muxer_, &options);
  av->av_dict_free(&options);
  if (ret >= 0) {
    // The muxer's own name for itself gives way to ours, with it.
    std::string encoder = "talux " + recipe_.version + " (libavformat " +
                          std::to_string(av->avformat_version() >> 16) + "." +
                          std::to_string(av->avformat_version() >> 8 & 0xFF) + ")";
    av->av_dict_set(&muxer_->metadata, "encoder", encoder.c_str(), 0);
    ret = av->avformat_write_header(muxer_, nullptr);
  }
  if (ret < 0) {
    FailWrite(ret);
    return false;
  }
  return true;
}

void VideoHost::Writer::Add(const VideoTimeline::Frame& frame, int64_t lag) {
  if (failed_) return;
  // AVI keeps no start times: there both streams begin at the first frame.
  if (firstRetrace_ < 0) firstRetrace_ = container_ == Container::kAvi ? frame.pts : 0;
  Frame f;
  f.text = !frame.ofShow();
  if (f.text) {
    f.screen = *frame.text;
  } else {
    std::copy_n(frame.show->pixels, f.pixels.size(), f.pixels.begin());
    std::copy_n(frame.show->dac, f.dac.size(), f.dac.begin());
  }
  // The header waits for the show's first frame, by which the sound has begun.
  if (!started_) {
    if (f.text) {
      early_.emplace_back(f, frame.pts);
      return;
    }
    if (!Start(lag)) return;
    for (auto& [text, pts] : early_) Submit(text, pts);
    early_.clear();
  }
  Submit(f, frame.pts);
}

void VideoHost::Writer::Submit(const Frame& frame, int64_t pts) {
  if (failed_) return;
  if (submitted_ - written_ == jobs_.size()) WriteDone(written_ + 1);
  if (failed_) return;
  Job& job = jobs_[submitted_ % jobs_.size()];
  job.frame = frame;
  job.pts = pts - firstRetrace_;
  // Scenes often show a picture for two retraces and more: an FFV1 packet serves again.
  job.repeat = Lossless(format_.video) && hasPrevious_ && job.frame.Same(previous_);
  previous_ = job.frame;
  hasPrevious_ = true;
  job.error = 0;
  {
    std::lock_guard guard(lock_);
    job.done = job.repeat;
    if (!job.repeat) toCode_.push_back(&job);
    ++submitted_;
  }
  if (!job.repeat) workReady_.notify_one();
  WriteDone(0);
}

void VideoHost::Writer::Work(Worker& worker) {
  for (;;) {
    Job* job;
    {
      std::unique_lock guard(lock_);
      workReady_.wait(guard, [&] { return stopping_ || !toCode_.empty(); });
      if (toCode_.empty()) return;
      job = toCode_.front();
      toCode_.pop_front();
    }
    int error;
    try {
      error = Encode(worker, *job);
    } catch (const std::bad_alloc&) {
      error = AVERROR(ENOMEM);
    }
    {
      std::lock_guard guard(lock_);
      job->error = error;
      job->done = true;
    }
    jobDone_.notify_all();
  }
}

int VideoHost::Writer::Encode(Worker& worker, Job& job) {
  if (job.frame.text)
    worker.maker->Draw(job.frame.screen, worker.argb.data(), size_.width);
  else
    worker.maker->Draw(job.frame.pixels.data(), job.frame.dac.data(), worker.argb.data(),
                       size_.width);
  if (Lossless(format_.video)) {
    worker.bytes.clear();
    ffv1::EncodeFrame(ffv1_, worker.argb.data(), size_.width, worker.bytes);
    AVPacket* p = av->av_packet_alloc();
    int ret = p ? av->av_new_packet(p, int(worker.bytes.size())) : AVERROR(ENOMEM);
    if (ret < 0) {
      av->av_packet_free(&p);
      return ret;
    }
    std::copy(worker.bytes.begin(), worker.bytes.end(), p->data);
    p->pts = p->dts = job.pts;
    p->flags |= AV_PKT_FLAG_KEY;
    job.packets.push_back(p);
    return 0;
  }
  AVFrame* picture = worker.picture;
  int ret = av->av_frame_make_writable(picture);
  if (ret < 0) return ret;
  {
    ToYuv420(worker.argb.data(), size_.width, size_.height, size_.width,
             Planes{picture->data[0], picture->data[1], picture->data[2], picture->linesize[0],
                    picture->linesize[1]});
  }
  picture->pts = job.pts;
  if ((ret = av->avcodec_send_frame(worker.codec, picture)) < 0) return ret;
  return Receive(worker.codec, job);
}

// Takes the packets the encoder has ready into job, in order.
int VideoHost::Writer::Receive(AVCodecContext* codec, Job& job) {
  for (;;) {
    AVPacket* p = av->av_packet_alloc();
    if (!p) return AVERROR(ENOMEM);
    int ret = av->avcodec_receive_packet(codec, p);
    if (ret < 0) {
      av->av_packet_free(&p);
      return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? 0 : ret;
    }
    job.packets.push_back(p);
  }
}

void VideoHost::Writer::WriteDone(uint64_t waitFor) {
  while (written_ < submitted_ && !failed_) {
    Job& job = jobs_[written_ % jobs_.size()];
    {
      std::unique_lock guard(lock_);
      if (!job.done && written_ >= waitFor) return;
      jobDone_.wait(guard, [&] { return job.done; });
    }
    WriteVideo(job);
    ++written_;
  }
}

void VideoHost::Writer::WriteVideo(Job& job) {
  if (job.error < 0) {
    FailCoding("the pictures", job.error);
    return;
  }
  if (Lossless(format_.video)) {
    if (!job.repeat) {
      if (job.packets.size() != 1) {
        Fail("cannot code a picture: the FFV1 encoder gave no packet");
        return;
      }
      av->av_packet_unref(lastVideo_);
      if (av->av_packet_ref(lastVideo_, job.packets.front()) < 0) {
        Fail("out of memory");
        return;
      }
    }
    if (av->av_packet_ref(packet_, lastVideo_) < 0) {
      Fail("out of memory");
      return;
    }
    packet_->pts = packet_->dts = job.pts;
    packet_->duration = 1;
    packet_->flags |= AV_PKT_FLAG_KEY;
    packet_->stream_index = videoStream_->index;
    av->av_packet_rescale_ts(packet_, kFrameTime, videoStream_->time_base);
    int ret = av->av_interleaved_write_frame(muxer_, packet_);
    if (ret < 0) FailWrite(ret);
  } else {
    for (AVPacket* p : job.packets) {
      if (failed_) break;
      p->stream_index = videoStream_->index;
      p->duration = 1;
      av->av_packet_rescale_ts(p, kFrameTime, videoStream_->time_base);
      int ret = av->av_interleaved_write_frame(muxer_, p);
      if (ret < 0) FailWrite(ret);
    }
  }
  for (AVPacket*& p : job.packets) av->av_packet_free(&p);
  job.packets.clear();
  videoEnd_ = std::max(videoEnd_, job.pts + 1);
}

void VideoHost::Writer::Audio(std::span<const int16_t> samples, int channels, int rate,
                              int64_t nowNs) {
  if (failed_) return;
  if (audioRate_ == 0) {
    if (started_) return;  // no stream for sound that starts after the first picture
    audioRate_ = rate;
    audioChannels_ = channels;
    audioStartNs_ = nowNs;
  }
  if (rate != audioRate_ || channels != audioChannels_) {
    Fail("the sound card changed its format while playing");
    return;
  }
  audioPending_.insert(audioPending_.end(), samples.begin(), samples.end());
  if (started_) EncodeAudio(false);
}

void VideoHost::Writer::EncodeAudio(bool flush) {
  if (!audioCodec_ || failed_) return;
  // Only the Matroska muxer takes the FLAC encoder's last word (its header, completed);
  // elsewhere an empty packet would stand in the stream as a packet that cannot decode.
  const bool takesEmpty = container_ == Container::kMkv;
  auto drain = [&] {
    for (;;) {
      int ret = av->avcodec_receive_packet(audioCodec_, packet_);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
      if (ret < 0) {
        FailCoding("the audio", ret);
        return false;
      }
      if (packet_->size == 0 && !takesEmpty) {
        av->av_packet_unref(packet_);
        continue;
      }
      packet_->stream_index = audioStream_->index;
      // A block of WebM is timed by its first sample counting the codec's delay, which this
      // muxer leaves out: without it every player would sound the show's Opus early by
      // its delay (6.5 ms).
      if (container_ == Container::kWebm && LIBAVFORMAT_VERSION_MAJOR < 60) {
        packet_->pts += audioCodec_->initial_padding;
        packet_->dts += audioCodec_->initial_padding;
      }
      av->av_packet_rescale_ts(packet_, audioCodec_->time_base, audioStream_->time_base);
      if ((ret = av->av_interleaved_write_frame(muxer_, packet_)) < 0) {
        FailWrite(ret);
        return false;
      }
    }
  };
  std::vector<int16_t>* source = &audioPending_;
  if (resampler_) {
    resampler_->Process(audioPending_, resampled_);
    audioPending_.clear();
    source = &resampled_;
  }
  std::vector<int16_t>& pending = *source;
  const size_t frameSamples = size_t(audioFrame_->nb_samples) * size_t(audioChannels_);
  size_t used = 0;
  while (pending.size() - used >= frameSamples || (flush && used < pending.size())) {
    size_t n = std::min(frameSamples, pending.size() - used);
    if (av->av_frame_make_writable(audioFrame_) < 0) {
      Fail("out of memory");
      return;
    }
    audioFrame_->nb_samples = int(n / size_t(audioChannels_));
    if (audioFrame_->format == AV_SAMPLE_FMT_FLTP) {
      for (int c = 0; c < audioChannels_; ++c) {
        auto* plane = reinterpret_cast<float*>(audioFrame_->data[c]);
        for (int i = 0; i < audioFrame_->nb_samples; ++i)
          plane[i] = float(pending[used + size_t(i * audioChannels_ + c)]) / 32768.0f;
      }
    } else {
      std::memcpy(audioFrame_->data[0], pending.data() + used, n * sizeof(int16_t));
    }
    audioFrame_->pts = audioPts_;
    audioPts_ += audioFrame_->nb_samples;
    used += n;
    int ret = av->avcodec_send_frame(audioCodec_, audioFrame_);
    if (ret < 0) {
      FailCoding("the audio", ret);
      return;
    }
    if (!drain()) return;
  }
  pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(used));
  audioEnd_ = audioPts_;
  if (flush) {
    av->avcodec_send_frame(audioCodec_, nullptr);
    drain();
  }
}

void VideoHost::Writer::FreeWorkers() {
  StopWorkers();
  for (Worker& w : workers_) {
    av->avcodec_free_context(&w.codec);
    av->av_frame_free(&w.picture);
  }
}

void VideoHost::Writer::StopWorkers() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (Worker& w : workers_)
    if (w.thread.joinable()) w.thread.join();
}

bool VideoHost::Writer::Finish() {
  if (!started_ && !failed_) Fail("cannot write " + part_ + ": the show showed no picture");
  WriteDone(submitted_);
  StopWorkers();
  // What the sharing encoders still hold, after the last picture.
  if (!failed_ && !Lossless(format_.video)) {
    Job& last = jobs_[0];
    int ret = av->avcodec_send_frame(workers_.front().codec, nullptr);
    if (ret >= 0) ret = Receive(workers_.front().codec, last);
    last.error = ret;
    last.repeat = false;
    int64_t end = videoEnd_;
    WriteVideo(last);
    videoEnd_ = end;
  }
  FreeWorkers();
  EncodeAudio(true);
  if (!failed_) {
    int ret = av->av_write_trailer(muxer_);
    if (ret >= 0) av->avio_flush(io_);
    if (ret < 0 || io_->error < 0) FailWrite(ret < 0 ? ret : io_->error);
  }
  // On the disk before it takes the name, so that FILE is never a partial file.
  if (!failed_ && !platform::Sync(fd_)) {
    writeErrno_ = errno;
    FailWrite(0);
  }
  // Renamed while still locked, for the same reason it is removed so.
  if (!failed_) {
    bytes_ = uint64_t(std::max<int64_t>(0, platform::SizeOf(fd_)));
    if (!platform::Replace(part_, path_))
      Fail("cannot rename " + part_ + " to " + path_ + ": " + std::strerror(errno));
    else
      renamed_ = true;
  }
  ClosePart();
  return !failed_;
}

void VideoHost::Writer::Discard() {
  StopWorkers();
  failed_ = true;
  ClosePart();
}

double VideoHost::Writer::Seconds() const {
  double video = double(videoEnd_) * pc::kClocksPerRetrace / pc::kPixelClockHz;
  double audio = codedRate_ ? double(audioEnd_) / codedRate_ : 0.0;
  return std::max(video, audio);
}

VideoHost::VideoHost(std::string path, VideoSize size, int quality, const ShowRecipe& recipe,
                     bool progress)
    : ScriptedHost(recipe.keys),
      writer_(std::make_unique<Writer>(std::move(path), size, quality, recipe)),
      timeline_(
          [this](const VideoTimeline::Frame& frame) { writer_->Add(frame, timeline_.Lag()); }),
      progress_(progress) {
  terminal_ = progress_ && platform::IsTerminal(2);
  made_ = start_ = lastProgress_ = std::chrono::steady_clock::now();
}

VideoHost::~VideoHost() = default;

void VideoHost::Expect(ShowOutline outline) {
  expectedFrames_ = outline.frames;
  writer_->SetOutline(std::move(outline));
}

void VideoHost::OnPowerOn(pc::Machine& machine) {
  start_ = lastProgress_ = std::chrono::steady_clock::now();
  ScriptedHost::OnPowerOn(machine);
}

void VideoHost::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  ScriptedHost::OnRetrace(machine, view);
  if (EndRequestsSeen() > 0 && !discarded_) Discard();
  if (discarded_) return;
  timeline_.OnRetrace(view);
  if (!view.graphics) return;
  if (firstFrameNs_ < 0) firstFrameNs_ = view.timeNs;
  lastFrameNs_ = view.timeNs;
  frames_ = view.frame;
  Progress();
}

void VideoHost::OnVideoMode(pc::Machine& machine, uint8_t mode) {
  if (!discarded_) timeline_.OnVideoMode(machine, mode);
}

uint16_t VideoHost::WaitForKey(pc::Machine& machine) {
  if (!discarded_) timeline_.OnWaitForKey(machine);
  return ScriptedHost::WaitForKey(machine);
}

void VideoHost::OnExit(pc::Machine& machine, int) {
  if (!discarded_) timeline_.OnExit(machine);
}

bool VideoHost::ConsoleWrite(std::string_view text) {
  ScriptedHost::ConsoleWrite(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void VideoHost::OnAudio(pc::Machine& machine, std::span<const int16_t> samples, int channels,
                        int rate) {
  if (!discarded_) writer_->Audio(samples, channels, rate, machine.Now());
}

void VideoHost::Progress() {
  if (!progress_ || expectedFrames_ == 0 || discarded_) return;
  auto now = std::chrono::steady_clock::now();
  uint32_t frame = std::min(frames_, expectedFrames_);
  int percent = int(uint64_t(frame) * 100 / expectedFrames_);
  if (!terminal_) {
    // A log keeps one line every tenth.
    if (percent / 10 <= lastTenth_) return;
    lastTenth_ = percent / 10;
  } else if (now - lastProgress_ < std::chrono::milliseconds(200)) {
    return;
  }
  lastProgress_ = now;
  double wall = std::chrono::duration<double>(now - start_).count();
  double shown = double(lastFrameNs_ - std::max<int64_t>(firstFrameNs_, 0)) / 1e9;
  double speed = wall > 0 ? shown / wall : 0;
  double perFrame = frame > 0 ? wall / frame : 0;
  int left = int(std::lround(perFrame * (expectedFrames_ - frame)));
  char line[160];
  std::snprintf(line, sizeof line,
                "talux: video %3d%%, frame %u of %u, %.1fx real time, %d:%02d left", percent, frame,
                expectedFrames_, speed, left / 60, left % 60);
  if (terminal_)
    std::fprintf(stderr, "\r%s\033[K", line);
  else
    std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

bool VideoHost::Finish() {
  bool ok = writer_->Finish();
  if (terminal_) {
    // The progress line gives way to the summary or the error.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  return ok;
}

void VideoHost::Discard() {
  if (discarded_) return;
  discarded_ = true;
  writer_->Discard();
  if (terminal_) std::fputs("\r\033[K", stderr);
}

const std::string& VideoHost::Error() const { return writer_->Error(); }

std::string VideoHost::Summary() const {
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - made_).count();
  char line[160];
  std::snprintf(line, sizeof line,
                "%llu frames (%u of the show, the others text screens), %.3f s, %.1f MB, %.2f s",
                static_cast<unsigned long long>(timeline_.Frames()), frames_, writer_->Seconds(),
                double(writer_->Bytes()) / 1e6, wall);
  return line;
}

}  // namespace host
