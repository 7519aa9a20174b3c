/*
 * Records a show as a video while it runs: FFV1 pictures, with PCM or FLAC sound, go through
 * FFmpeg's libraries into an AVI, MOV, NUT or Matroska file. VideoHost passes each graphics
 * retrace and block of audio from the machine's thread to its Writer, which copies the picture
 * into a ring of jobs. Worker threads code the jobs out of order, and the machine's thread muxes
 * them in order. The first picture opens the file's streams, so sound has to arrive before it to
 * get one. Finish drains everything and renames the .part file to its final name; Discard or a
 * failure removes it.
 */
#include "host/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
}
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "host/safe_file.h"
#include "host/scaling.h"
#include "pc/machine.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/process.h"

namespace host {

namespace {

// The libraries are loaded only for a video: linked in, they would be mapped, with the
// codecs they bring, into every run of the program.
#define TALUX_LIBAV_FUNCTIONS(X)              \
  X(avutil, av_channel_layout_copy)           \
  X(avutil, av_channel_layout_default)        \
  X(avutil, av_dict_free)                     \
  X(avutil, av_dict_set)                      \
  X(avutil, av_frame_alloc)                   \
  X(avutil, av_frame_free)                    \
  X(avutil, av_frame_get_buffer)              \
  X(avutil, av_frame_make_writable)           \
  X(avutil, av_free)                          \
  X(avutil, av_freep)                         \
  X(avutil, av_log_set_level)                 \
  X(avutil, av_malloc)                        \
  X(avutil, av_opt_set)                       \
  X(avutil, av_opt_set_int)                   \
  X(avutil, av_strerror)                      \
  X(avcodec, av_packet_alloc)                 \
  X(avcodec, av_packet_free)                  \
  X(avcodec, av_packet_ref)                   \
  X(avcodec, av_packet_rescale_ts)            \
  X(avcodec, av_packet_unref)                 \
  X(avcodec, avcodec_alloc_context3)          \
  X(avcodec, avcodec_find_encoder)            \
  X(avcodec, avcodec_free_context)            \
  X(avcodec, avcodec_open2)                   \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, avcodec_receive_packet)          \
  X(avcodec, avcodec_send_frame)              \
  X(avformat, av_interleaved_write_frame)     \
  X(avformat, av_write_trailer)               \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_free_context)          \
  X(avformat, avformat_new_stream)            \
  X(avformat, avformat_write_header)          \
  X(avformat, avio_alloc_context)             \
  X(avformat, avio_context_free)              \
  X(avformat, avio_flush)                     \
  X(swscale, sws_getContext)                  \
  X(swscale, sws_freeContext)                 \
  X(swscale, sws_scale)

// One pointer for each function in the list, under the function's own name and with its type taken
// from the headers, so that a call reads av->name(...). A function used below has to be in the
// list above.
struct Libav {
// NOLINTNEXTLINE(bugprone-macro-parentheses): name declares a member
#define TALUX_LIBAV_POINTER(lib, name) decltype(&::name) name = nullptr;
  TALUX_LIBAV_FUNCTIONS(TALUX_LIBAV_POINTER)
#undef TALUX_LIBAV_POINTER
};
// Null until LoadLibav has found every function. The code below uses it unchecked, relying on the
// Writer's constructor to load the libraries before anything else needs them.
const Libav* av = nullptr;

// Loads the libraries of the versions built against, once; throws FileError saying what is
// missing.
void LoadLibav() {
  // Static, as is the outcome: a later call after a failure throws the same message without trying
  // again. The first thing that went wrong is the one reported.
  static std::string failure;
  static Libav loaded;
  static bool tried = false;
  if (!tried) {
    tried = true;
    struct Library {
      const char* name;
      int major;
      void* handle;
    } libraries[] = {{"avutil", LIBAVUTIL_VERSION_MAJOR, nullptr},
                     {"avcodec", LIBAVCODEC_VERSION_MAJOR, nullptr},
                     {"avformat", LIBAVFORMAT_VERSION_MAJOR, nullptr},
                     {"swscale", LIBSWSCALE_VERSION_MAJOR, nullptr}};
    for (Library& l : libraries) {
      std::string error;
      l.handle = platform::OpenLibrary(platform::LibraryFile(l.name, l.major), error);
      if (!l.handle && failure.empty()) failure = error;
    }
    // Looks a function up in the library the list names for it. A library that did not open yields
    // null here, its error having been taken above.
    auto find = [&](const char* lib, const char* name) -> void* {
      for (Library& l : libraries)
        if (l.handle && std::strcmp(l.name, lib) == 0) {
          void* f = platform::FindSymbol(l.handle, name);
          if (!f && failure.empty()) failure = std::string(name) + " missing from lib" + lib;
          return f;
        }
      return nullptr;
    };
#define TALUX_LIBAV_LOAD(lib, name) \
  loaded.name = reinterpret_cast<decltype(&::name)>(find(#lib, #name));
    // Runs through the whole list even after a miss. The half-filled table stays out of use,
    // because av is set to it only when nothing failed.
    TALUX_LIBAV_FUNCTIONS(TALUX_LIBAV_LOAD)
#undef TALUX_LIBAV_LOAD
    if (failure.empty()) av = &loaded;
  }
  if (!av) throw FileError("cannot write a video without FFmpeg's libraries: " + failure);
}

// One frame per retrace: 25.175 MHz over 800 x 449 dots.
constexpr AVRational kFrameTime{359200, 25'175'000};
// The inverse of the frame time, about 70.09 frames a second.
constexpr AVRational kFrameRate{25'175'000, 359200};

// Needs the libraries loaded, since the text comes from libavutil.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av->av_strerror(code, text, sizeof text);
  return text;
}

// The retrace number of a retrace's virtual time: retraces come at whole multiples of
// the frame time from power-on.
int64_t RetraceNumber(int64_t timeNs) {
  // Nanoseconds times 25175000 would overflow 64 bits after about 366 seconds of show.
  __extension__ using Wide = __int128;
  Wide num = Wide(timeNs) * kFrameTime.den, den = Wide(kFrameTime.num) * 1'000'000'000;
  // Adding half the divisor rounds to the nearest retrace, as times come in whole nanoseconds. The
  // first retrace after power-on, at 14268123 ns, is a hair under one frame time: cut off it would
  // give 0, rounded it gives 1.
  return int64_t((num + den / 2) / den);
}

// A 320 x 200 picture of colour indexes and the 256 DAC entries of three bytes that colour them.
// Two frames look alike for certain only when both parts match, as a palette fade leaves the
// pixels unchanged.
struct Frame {
  std::array<uint8_t, 64000> pixels;
  std::array<uint8_t, 768> dac;
};

// As many encoders as the machine has cores, as long as their memory stays within a
// quarter of the machine's (and 3 GiB): an FFV1 encoder keeps about 160 bytes a pixel.
size_t WorkerCount(VideoSize size) {
  // A memory size of 0 counts as unknown and leaves the full 3 GiB as the budget.
  uint64_t memory = platform::PhysicalMemory();
  uint64_t budget = std::min<uint64_t>(3ull << 30, memory ? memory / 4 : 3ull << 30);
  uint64_t perEncoder = 160ull * uint64_t(size.width) * uint64_t(size.height);
  uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
  // At least one encoder and at most 16, whatever the budget. At 3840 x 2160 an encoder is counted
  // as 1327104000 bytes, so 3 GiB allows two; at 640 x 400 it would allow 78, and the cores or the
  // 16 decide.
  return size_t(std::max<uint64_t>(1, std::min({cores, uint64_t(16), budget / perEncoder})));
}

}  // namespace

// Empty for the other containers. A frame lasts about 14.268 ms, so in whole milliseconds the
// first frames would fall at 0, 14, 29 and 43.
std::string RateWarning(Container container) {
  if (container != Container::kMkv) return "";
  return "Matroska keeps times in whole milliseconds: the frame rate of 25175000/359200 is "
         "stored rounded (use .avi, .mov or .nut to keep it exact)";
}

// The file, the muxer and the encoders. The machine's thread hands in pictures and audio
// and writes everything to the muxer in order; worker threads code the pictures, each
// with an encoder of its own (every frame a key frame, so their packets are alike).
class VideoHost::Writer {
 public:
  Writer(std::string path, VideoSize size);
  ~Writer();
  void Picture(const pc::RetraceView& view);
  void Audio(std::span<const int16_t> samples, int channels, int rate, int64_t nowNs);
  bool Finish();
  void Discard();
  const std::string& Error() const { return error_; }
  // 0 until Finish has measured the complete file.
  uint64_t Bytes() const { return bytes_; }
  double Seconds() const;

 private:
  // A slot of the ring. The machine's thread fills it before queueing it, one worker then has it
  // to itself, and once done is set under the lock it belongs to the machine's thread again.
  struct Job {
    Frame frame;
    // In retraces, that is in units of kFrameTime.
    int64_t pts = 0;
    bool repeat = false;  // the same picture as the frame before
    bool done = false;
    // The libraries' result for the coding: negative is a failure.
    int error = 0;
    AVPacket* packet = nullptr;
  };
  // All that one thread needs to code a picture, shared with no other, so that coding takes no
  // lock.
  struct Worker {
    AVCodecContext* codec = nullptr;
    AVFrame* picture = nullptr;
    SwsContext* colours = nullptr;  // indexed to 0xFFRRGGBB, same size
    // The 320 x 200 picture in colour before scaling; unused when the video has that size itself.
    std::vector<uint32_t> argb;
    std::thread thread;
  };

  void Fail(const std::string& why);
  void FailWrite(int code);
  bool Start();
  AVCodecContext* OpenVideoEncoder();
  void Work(Worker& worker);
  int Encode(Worker& worker, Job& job);
  // Writes the pictures coded so far in order, waiting for those before waitFor.
  void WriteDone(uint64_t waitFor);
  void WriteVideo(Job& job);
  void EncodeAudio(bool flush);
  void StopWorkers();
  static int WriteBytes(void* opaque, uint8_t* buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  // path_ has to stay declared before part_, which the constructor builds from it.
  std::string path_, part_;
  VideoSize size_;
  Container container_;
  OutputFile file_;  // FILE.part, written through its descriptor by the muxer
  // The system's reason for a failed write, kept at once because later calls may change errno.
  int writeErrno_ = 0;
  uint64_t bytes_ = 0;
  std::string error_;
  // failed_ is never taken back and turns the later calls into no-ops. started_ says that Start
  // was entered, not that it succeeded. renamed_ tells the destructor that the .part name is no
  // longer the Writer's to remove.
  bool failed_ = false, started_ = false, renamed_ = false;

  AVFormatContext* format_ = nullptr;
  // The same context as format_->pb once Start has attached it; it is freed through format_, not
  // through this pointer.
  AVIOContext* io_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVCodecContext* audioCodec_ = nullptr;
  AVFrame* audioFrame_ = nullptr;
  // Carries audio and video packets to the muxer in turn. The muxer takes over its reference on
  // each write and leaves it blank for the next.
  AVPacket* packet_ = nullptr;
  AVPacket* lastVideo_ = nullptr;  // the packet repeated for an unchanged picture

  // Audio from the start of playback; held until the header is out.
  int audioRate_ = 0, audioChannels_ = 0;
  // The time of the next sample to code, counted in samples of one channel.
  int64_t audioPts_ = 0;
  std::vector<int16_t> audioPending_;
  // Ends of what was written, in different units: samples of one channel for audio, retraces for
  // video.
  int64_t audioEnd_ = 0, videoEnd_ = 0;

  // The retrace that has time 0 in the file; -1 before the first picture.
  int64_t firstRetrace_ = -1;
  Frame previous_{};
  bool hasPrevious_ = false;

  // The ring of pictures in flight, in order: slot s % size.
  std::vector<Job> jobs_;
  // Neither this nor jobs_ may be resized while the threads run: each thread refers to its Worker,
  // and toCode_ points into jobs_.
  std::vector<Worker> workers_;
  // Guards toCode_, stopping_ and the done and error of a job in flight.
  std::mutex lock_;
  std::condition_variable workReady_, jobDone_;
  std::deque<Job*> toCode_;  // in order; a slot is used again only once written
  // Counts that only grow; their difference is the number of slots in use. Both are changed by the
  // machine's thread alone, which may therefore read them without the lock.
  uint64_t submitted_ = 0, written_ = 0;
  bool stopping_ = false;
};

// Throws FileError when the libraries are missing or the target will not do. The path must have an
// ending that ContainerOf knows, as its answer is used unchecked.
VideoHost::Writer::Writer(std::string path, VideoSize size)
    : path_(std::move(path)), part_(path_ + ".part"), size_(size) {
  container_ = *ContainerOf(path_);
  LoadLibav();
  // What takes the name at the end must be a file that the rename may replace.
  std::string kind = NotPlainFile(path_);
  if (!kind.empty()) throw FileError("cannot write " + path_ + ": it is " + kind);
  // After the checks, so that a path or a system that cannot work leaves no .part file behind.
  file_ = OutputFile::Create(part_, Existing::kRefuse);
  packet_ = av->av_packet_alloc();
  lastVideo_ = av->av_packet_alloc();
  // Not thrown: the failure is kept, Picture and Audio then do nothing, and Finish reports it.
  if (!packet_ || !lastVideo_) Fail("out of memory");
}

// Copes with a Start that stopped halfway, as the libraries' free functions accept null. The
// workers go first, because they still use the jobs and packets freed below.
VideoHost::Writer::~Writer() {
  StopWorkers();
  if (format_ && format_->pb) {
    // The context leaves its buffer (ours, or one it put in its place) to its owner.
    av->av_freep(&format_->pb->buffer);
    av->avio_context_free(&format_->pb);
  }
  av->avformat_free_context(format_);
  av->avcodec_free_context(&audioCodec_);
  av->av_frame_free(&audioFrame_);
  av->av_packet_free(&packet_);
  av->av_packet_free(&lastVideo_);
  for (Job& job : jobs_) av->av_packet_free(&job.packet);
  if (!renamed_) platform::RemoveFile(part_);
}

// Keeps the first reason, since later faults are mostly its consequences.
void VideoHost::Writer::Fail(const std::string& why) {
  if (!failed_) error_ = why;
  failed_ = true;
}

// The system's reason wins over the library's code, which says less. A caller with no library code
// sets writeErrno_ and passes 0.
void VideoHost::Writer::FailWrite(int code) {
  Fail("cannot write " + part_ + ": " + (writeErrno_ ? std::strerror(writeErrno_) : AvError(code)));
}

// The muxer's output. It answers with the full size or an error, never with a part written.
int VideoHost::Writer::WriteBytes(void* opaque, uint8_t* buffer, int size) {
  auto& self = *static_cast<Writer*>(opaque);
  if (platform::WriteAll(self.file_.Fd(), buffer, size_t(size))) return size;
  self.writeErrno_ = errno;
  return AVERROR(self.writeErrno_);
}

// Lets the muxer go back and fill in sizes and indexes it could not know earlier.
int64_t VideoHost::Writer::Seek(void* opaque, int64_t offset, int whence) {
  auto& self = *static_cast<Writer*>(opaque);
  // A question for the file's size, which must not move the position.
  if (whence & AVSEEK_SIZE) {
    int64_t size = platform::SizeOf(self.file_.Fd());
    return size >= 0 ? size : AVERROR(errno);
  }
  // AVSEEK_FORCE is a hint added to the origin; the file layer gets the plain origin.
  int64_t at = platform::Seek(self.file_.Fd(), offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// Called once for each worker. All settings must be the same every time, because Start compares
// the resulting stream headers. Null when there is no encoder or it does not open.
AVCodecContext* VideoHost::Writer::OpenVideoEncoder() {
  const AVCodec* codec = av->avcodec_find_encoder(AV_CODEC_ID_FFV1);
  AVCodecContext* c = codec ? av->avcodec_alloc_context3(codec) : nullptr;
  if (!c) return nullptr;
  c->width = size_.width;
  c->height = size_.height;
  c->pix_fmt = AV_PIX_FMT_0RGB32;  // the 0xFFRRGGBB words of the scaling
  c->time_base = kFrameTime;
  c->framerate = kFrameRate;
  // Needed for more than seeking: neighbouring pictures come from different encoders, and a packet
  // may be repeated, so none may refer to another.
  c->gop_size = 1;  // every frame stands alone
  // Version 3 of the format, which the slices and their checksums need.
  c->level = 3;
  c->slices = 4;
  // The workers are the parallel part; threads inside the encoder would also delay its packets,
  // while Encode expects one straight after each picture.
  c->thread_count = 1;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av->av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
  av->av_opt_set(c->priv_data, "coder", "rice", 0);
  // Freeing also sets c to null, so a failed open returns null.
  if (av->avcodec_open2(c, codec, nullptr) < 0) av->avcodec_free_context(&c);
  return c;
}

// Put off until the first picture, because the header must list every stream and only then is it
// settled whether there is sound. On false the reason is kept, and the destructor frees what was
// made so far.
bool VideoHost::Writer::Start() {
  started_ = true;
  // Faults come back to us and are said in one line of our own.
  av->av_log_set_level(AV_LOG_QUIET);
  // Indexed by the value of container_, so the order must follow that of Container.
  static constexpr const char* kNames[] = {"avi", "mov", "nut", "matroska"};
  if (av->avformat_alloc_output_context2(&format_, nullptr, kNames[int(container_)], nullptr) < 0) {
    Fail("cannot make a " + std::string(kNames[int(container_)]) + " file");
    return false;
  }
  constexpr int kBuffer = 1 << 16;
  // From the libraries' own allocator, because they may replace or free this buffer themselves.
  auto* buffer = static_cast<uint8_t*>(av->av_malloc(kBuffer));
  io_ = buffer ? av->avio_alloc_context(buffer, kBuffer, 1, this, nullptr, WriteBytes, Seek)
               : nullptr;
  if (!io_) {
    // Without a context the buffer still belongs to this function; freeing null is harmless.
    av->av_free(buffer);
    Fail("out of memory");
    return false;
  }
  format_->pb = io_;

  workers_.resize(WorkerCount(size_));
  for (Worker& w : workers_) {
    w.codec = OpenVideoEncoder();
    w.picture = av->av_frame_alloc();
    if (!w.codec || !w.picture) {
      Fail("cannot set up the FFV1 encoder");
      return false;
    }
    w.picture->format = w.codec->pix_fmt;
    w.picture->width = size_.width;
    w.picture->height = size_.height;
    if (av->av_frame_get_buffer(w.picture, 0) < 0) {
      Fail("out of memory");
      return false;
    }
    w.argb.resize(64000);
    // Same size in and out: this turns colour indexes into colours and does no scaling, which
    // SharpScale does afterwards.
    w.colours = av->sws_getContext(320, 200, AV_PIX_FMT_PAL8, 320, 200, AV_PIX_FMT_RGB32, SWS_POINT,
                                   nullptr, nullptr, nullptr);
    if (!w.colours) {
      Fail("cannot set up the colour conversion");
      return false;
    }
    const AVCodecContext* first = workers_.front().codec;
    // Their packets take turns in one stream under one header.
    if (w.codec->extradata_size != first->extradata_size ||
        std::memcmp(w.codec->extradata, first->extradata, size_t(first->extradata_size)) != 0) {
      Fail("the FFV1 encoders disagree on the stream header");
      return false;
    }
  }

  videoStream_ = av->avformat_new_stream(format_, nullptr);
  if (!videoStream_ ||
      av->avcodec_parameters_from_context(videoStream_->codecpar, workers_.front().codec) < 0) {
    Fail("out of memory");
    return false;
  }
  // A wish: writing the header may settle on another time base, which is why each packet is
  // rescaled to the stream's.
  videoStream_->time_base = kFrameTime;
  videoStream_->avg_frame_rate = kFrameRate;
  videoStream_->r_frame_rate = kFrameRate;

  // A rate of 0 means that no sound came before the first picture; the file then has no audio
  // stream.
  if (audioRate_ > 0) {
    // FLAC for Matroska and NUT, plain 16-bit PCM for AVI and MOV.
    bool flac = container_ == Container::kMkv || container_ == Container::kNut;
    const AVCodec* codec =
        av->avcodec_find_encoder(flac ? AV_CODEC_ID_FLAC : AV_CODEC_ID_PCM_S16LE);
    audioCodec_ = codec ? av->avcodec_alloc_context3(codec) : nullptr;
    if (!audioCodec_) {
      Fail("cannot set up the audio encoder");
      return false;
    }
    audioCodec_->sample_fmt = AV_SAMPLE_FMT_S16;
    audioCodec_->sample_rate = audioRate_;
    av->av_channel_layout_default(&audioCodec_->ch_layout, audioChannels_);
    audioCodec_->time_base = AVRational{1, audioRate_};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
      audioCodec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    audioStream_ = av->avformat_new_stream(format_, nullptr);
    audioFrame_ = av->av_frame_alloc();
    if (av->avcodec_open2(audioCodec_, codec, nullptr) < 0 || !audioStream_ || !audioFrame_ ||
        av->avcodec_parameters_from_context(audioStream_->codecpar, audioCodec_) < 0) {
      Fail("cannot set up the audio encoder");
      return false;
    }
    audioStream_->time_base = audioCodec_->time_base;
    audioFrame_->format = AV_SAMPLE_FMT_S16;
    audioFrame_->sample_rate = audioRate_;
    av->av_channel_layout_copy(&audioFrame_->ch_layout, &audioCodec_->ch_layout);
    // FLAC sets a frame size of its own. PCM takes any number and reports 0, so 4096 samples a
    // channel are used. The count must be set before the buffer is allocated, which is sized by
    // it.
    audioFrame_->nb_samples = audioCodec_->frame_size > 0 ? audioCodec_->frame_size : 4096;
    if (av->av_frame_get_buffer(audioFrame_, 0) < 0) {
      Fail("out of memory");
      return false;
    }
  }

  AVDictionary* options = nullptr;
  // The retrace's own clock, so that each frame lasts a whole number of ticks.
  if (container_ == Container::kMov) {
    // In this clock a frame lasts exactly 359200 ticks.
    av->av_dict_set(&options, "video_track_timescale", "25175000", 0);
    av->av_dict_set(&options, "movie_timescale", "25175000", 0);  // start times to the tick
  }
  int ret = av->avformat_write_header(format_, &options);
  av->av_dict_free(&options);
  if (ret < 0) {
    FailWrite(ret);
    return false;
  }

  // Room for each worker to have one picture in hand and one waiting, plus two: four workers get
  // 10 slots. A full ring makes Picture wait, which bounds the memory.
  jobs_.resize(2 * workers_.size() + 2);
  for (Job& job : jobs_) {
    job.packet = av->av_packet_alloc();
    if (!job.packet) {
      Fail("out of memory");
      return false;
    }
  }
  // Last of the steps that can fail, so that an early return above leaves no thread running.
  for (Worker& w : workers_) w.thread = std::thread([this, &w] { Work(w); });
  // The sound held back until now, as far as it fills whole audio frames.
  EncodeAudio(false);
  return !failed_;
}

// Takes one retrace. The picture is copied, because a worker may read it after this call has
// returned.
void VideoHost::Writer::Picture(const pc::RetraceView& view) {
  if (failed_ || (!started_ && !Start())) return;
  // The ring is full, so the oldest picture has to be written before its slot can serve again.
  // With 10 slots, 25 submitted and 15 written, this waits for picture 15, whose slot 5 is the one
  // taken next.
  if (submitted_ - written_ == jobs_.size()) WriteDone(written_ + 1);
  if (failed_) return;
  Job& job = jobs_[submitted_ % jobs_.size()];
  std::copy_n(view.pixels, job.frame.pixels.size(), job.frame.pixels.begin());
  std::copy_n(view.dac, job.frame.dac.size(), job.frame.dac.begin());
  int64_t retrace = RetraceNumber(view.timeNs);
  // AVI keeps no start times: there both streams begin at the first picture.
  if (firstRetrace_ < 0) firstRetrace_ = container_ == Container::kAvi ? retrace : 0;
  // If the first picture comes at retrace 500, the one at retrace 502 gets time 2 in an AVI and
  // 502 in the others, where sound and picture both count from power-on.
  job.pts = retrace - firstRetrace_;
  // Scenes often show a picture for two retraces and more: its packet serves again.
  job.repeat =
      hasPrevious_ && job.frame.pixels == previous_.pixels && job.frame.dac == previous_.dac;
  previous_ = job.frame;
  hasPrevious_ = true;
  job.error = 0;
  {
    std::lock_guard guard(lock_);
    // A repeat needs no worker: it is done from the start and waits in the ring just for its turn.
    job.done = job.repeat;
    if (!job.repeat) toCode_.push_back(&job);
    ++submitted_;
  }
  if (!job.repeat) workReady_.notify_one();
  // Writes what is ready without waiting, so that the machine's thread goes on.
  WriteDone(0);
}

// A worker's whole life: take the oldest waiting picture, code it without the lock, report it.
void VideoHost::Writer::Work(Worker& worker) {
  for (;;) {
    Job* job;
    {
      std::unique_lock guard(lock_);
      workReady_.wait(guard, [&] { return stopping_ || !toCode_.empty(); });
      // Reached with an empty queue only when stopping, so pictures already queued are still coded
      // before the thread ends.
      if (toCode_.empty()) return;
      job = toCode_.front();
      toCode_.pop_front();
    }
    int error = Encode(worker, *job);
    {
      std::lock_guard guard(lock_);
      job->error = error;
      job->done = true;
    }
    jobDone_.notify_all();
  }
}

// Runs on a worker's thread. Colours the picture, scales it if needed and codes it into the job's
// packet; returns a negative library code on failure.
int VideoHost::Writer::Encode(Worker& worker, Job& job) {
  AVFrame* picture = worker.picture;
  // The encoder may still hold the buffer of the picture before; this gives the frame a buffer of
  // its own again.
  int ret = av->av_frame_make_writable(picture);
  if (ret < 0) return ret;
  auto* out = reinterpret_cast<uint32_t*>(picture->data[0]);
  // From bytes to pixels: a row may be padded beyond the picture's width.
  int pitch = picture->linesize[0] / 4;
  bool native = size_.width == 320 && size_.height == 200;
  Colours colours = ColoursOf(job.frame.dac.data());
  // A paletted picture is two planes, the indexes and a table of 256 colours.
  const uint8_t* from[4] = {job.frame.pixels.data(),
                            reinterpret_cast<const uint8_t*>(colours.data())};
  const int fromPitch[4] = {320, 0};
  // At 320 x 200 the colours go straight into the encoder's frame; otherwise into argb, to be
  // scaled from there.
  uint8_t* to[4] = {native ? picture->data[0] : reinterpret_cast<uint8_t*>(worker.argb.data())};
  const int toPitch[4] = {native ? picture->linesize[0] : 320 * 4};
  if ((ret = av->sws_scale(worker.colours, from, fromPitch, 0, 200, to, toPitch)) < 0) return ret;
  if (!native) {
    // The window's sharp scaling at this size: integer nearest upscale, then smoothed down.
    Rect area = PictureArea(size_.width, size_.height);
    SharpScale(worker.argb.data(), area, UpscaleFactors(area, 1 << 16), out, pitch);
  }
  picture->pts = job.pts;
  if ((ret = av->avcodec_send_frame(worker.codec, picture)) < 0) return ret;
  av->av_packet_unref(job.packet);
  // One picture in, one packet out. An encoder that asked for more input first would count as an
  // error here.
  return av->avcodec_receive_packet(worker.codec, job.packet);
}

void VideoHost::Writer::WriteDone(uint64_t waitFor) {
  while (written_ < submitted_ && !failed_) {
    Job& job = jobs_[written_ % jobs_.size()];
    {
      std::unique_lock guard(lock_);
      // Stops at the first unfinished picture that need not be waited for, even if later ones are
      // done. With 4, 5 and 7 done and 6 not, waitFor 0 writes 4 and 5; waitFor 7 waits for 6 and
      // then writes 7 as well.
      if (!job.done && written_ >= waitFor) return;
      jobDone_.wait(guard, [&] { return job.done; });
    }
    WriteVideo(job);
    ++written_;
  }
}

// Writes one picture in its turn. A new packet is kept in lastVideo_, and a repeat sends that one
// again; the first picture is never a repeat, so there is always one to send.
void VideoHost::Writer::WriteVideo(Job& job) {
  if (job.error < 0) {
    Fail("cannot code a picture: " + AvError(job.error));
    return;
  }
  if (!job.repeat) {
    av->av_packet_unref(lastVideo_);
    if (av->av_packet_ref(lastVideo_, job.packet) < 0) {
      Fail("out of memory");
      return;
    }
  }
  // A second reference to the same data, as the muxer consumes the one it is given.
  if (av->av_packet_ref(packet_, lastVideo_) < 0) {
    Fail("out of memory");
    return;
  }
  // Set here for every packet, since a repeated one still carries the time of its first use.
  // Nothing is reordered, so both times are equal.
  packet_->pts = packet_->dts = job.pts;
  packet_->duration = 1;
  packet_->flags |= AV_PKT_FLAG_KEY;
  packet_->stream_index = videoStream_->index;
  av->av_packet_rescale_ts(packet_, kFrameTime, videoStream_->time_base);
  videoEnd_ = job.pts + 1;
  int ret = av->av_interleaved_write_frame(format_, packet_);
  if (ret < 0) FailWrite(ret);
}

// The first call fixes the format for the whole file. Samples of the channels alternate, and until
// the header is written they only pile up.
void VideoHost::Writer::Audio(std::span<const int16_t> samples, int channels, int rate,
                              int64_t nowNs) {
  if (failed_) return;
  if (audioRate_ == 0) {
    if (started_) return;  // no stream for sound that starts after the first picture
    audioRate_ = rate;
    audioChannels_ = channels;
    // Sound starts at its virtual time, rounded to the nearest sample: 1.5 s at 44100 Hz is sample
    // 66150. In an AVI it starts at 0.
    if (container_ != Container::kAvi)
      audioPts_ = int64_t((__extension__(__int128) nowNs * rate + 500'000'000) / 1'000'000'000);
  }
  if (rate != audioRate_ || channels != audioChannels_) {
    Fail("the sound card changed its format while playing");
    return;
  }
  audioPending_.insert(audioPending_.end(), samples.begin(), samples.end());
  if (started_) EncodeAudio(false);
}

// Codes whole frames and keeps the rest for the next call; flush also codes the short rest and
// ends the stream, so it comes once, at the end. Does nothing for a file without sound.
void VideoHost::Writer::EncodeAudio(bool flush) {
  if (!audioCodec_ || failed_) return;
  // Writes the packets the encoder has ready. True when it wants more input or is at its end,
  // false when a failure was noted.
  auto drain = [&] {
    for (;;) {
      int ret = av->avcodec_receive_packet(audioCodec_, packet_);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
      if (ret < 0) {
        Fail("cannot code the audio: " + AvError(ret));
        return false;
      }
      packet_->stream_index = audioStream_->index;
      av->av_packet_rescale_ts(packet_, audioCodec_->time_base, audioStream_->time_base);
      if ((ret = av->av_interleaved_write_frame(format_, packet_)) < 0) {
        FailWrite(ret);
        return false;
      }
    }
  };
  // Taken before the loop, which changes nb_samples for a short last frame. Stereo frames of 4096
  // make 8192 values: of 20000 pending, two frames take 16384 and 3616 stay, which a flush codes
  // as 1808 a channel.
  const size_t frameSamples = size_t(audioFrame_->nb_samples) * size_t(audioChannels_);
  size_t used = 0;
  while (audioPending_.size() - used >= frameSamples || (flush && used < audioPending_.size())) {
    size_t n = std::min(frameSamples, audioPending_.size() - used);
    if (av->av_frame_make_writable(audioFrame_) < 0) {
      Fail("out of memory");
      return;
    }
    audioFrame_->nb_samples = int(n / size_t(audioChannels_));
    std::memcpy(audioFrame_->data[0], audioPending_.data() + used, n * sizeof(int16_t));
    audioFrame_->pts = audioPts_;
    audioPts_ += audioFrame_->nb_samples;
    used += n;
    int ret = av->avcodec_send_frame(audioCodec_, audioFrame_);
    if (ret < 0) {
      Fail("cannot code the audio: " + AvError(ret));
      return;
    }
    if (!drain()) return;
  }
  audioPending_.erase(audioPending_.begin(), audioPending_.begin() + std::ptrdiff_t(used));
  audioEnd_ = audioPts_;
  if (flush) {
    // No frame means the end of input: the encoder gives up what it still holds.
    av->avcodec_send_frame(audioCodec_, nullptr);
    drain();
  }
}

// Can be called again, as workers_ is empty afterwards. A Start that failed early leaves Workers
// without a thread, which are just freed.
void VideoHost::Writer::StopWorkers() {
  {
    std::lock_guard guard(lock_);
    // Set under the lock, so that a worker about to sleep cannot miss it and leave the join
    // waiting for ever.
    stopping_ = true;
  }
  workReady_.notify_all();
  for (Worker& w : workers_) {
    if (w.thread.joinable()) w.thread.join();
    // After the join, for the thread uses these until it ends.
    av->avcodec_free_context(&w.codec);
    av->av_frame_free(&w.picture);
    av->sws_freeContext(w.colours);
  }
  workers_.clear();
}

// The order matters: all pictures, the last sound, the trailer, the sync to disk, the close and
// then the rename. A failure skips the writing that is left, and the .part file is removed. True
// means that the file has its final name.
bool VideoHost::Writer::Finish() {
  if (!started_ && !failed_) Fail("cannot write " + part_ + ": the show showed no picture");
  WriteDone(submitted_);
  StopWorkers();
  EncodeAudio(true);
  if (!failed_) {
    int ret = av->av_write_trailer(format_);
    if (ret >= 0) av->avio_flush(io_);
    // io_ also remembers errors of earlier buffered writes, which the trailer's result need not
    // show.
    if (ret < 0 || io_->error < 0) FailWrite(ret < 0 ? ret : io_->error);
  }
  // On the disk before it takes the name, so that FILE is never a partial file.
  if (!failed_ && !platform::Sync(file_.Fd())) {
    writeErrno_ = errno;
    FailWrite(0);
  }
  // Measured while the descriptor is still open.
  if (!failed_) bytes_ = uint64_t(std::max<int64_t>(0, platform::SizeOf(file_.Fd())));
  try {
    // Closing can throw; caught here, it prevents the rename like any other failure.
    file_.Close();
  } catch (const FileError& e) {
    Fail(e.what());
  }
  if (!failed_) {
    if (!platform::Replace(part_, path_))
      Fail("cannot rename " + part_ + " to " + path_ + ": " + std::strerror(errno));
    else
      renamed_ = true;
  }
  if (failed_) platform::RemoveFile(part_);
  return !failed_;
}

// Gives the video up with no error text of its own. Setting failed_ makes later pictures and sound
// no-ops, and Finish then returns false.
void VideoHost::Writer::Discard() {
  StopWorkers();
  file_ = OutputFile();
  platform::RemoveFile(part_);
  failed_ = true;
}

// The longer of the two streams, each turned into seconds from the file's time 0.
double VideoHost::Writer::Seconds() const {
  double video = double(videoEnd_) * kFrameTime.num / kFrameTime.den;
  double audio = audioRate_ ? double(audioEnd_) / audioRate_ : 0.0;
  return std::max(video, audio);
}

VideoHost::VideoHost(std::string path, VideoSize size, std::vector<KeyAt> keys, bool progress)
    : ScriptedHost(std::move(keys)), writer_(std::make_unique<Writer>(std::move(path), size)),
      progress_(progress) {
  terminal_ = progress_ && platform::IsTerminal(2);
  // made_ stays as it is, for the Summary; start_ is set again at power-on, so that the speed
  // leaves out the setting up.
  made_ = start_ = lastProgress_ = std::chrono::steady_clock::now();
}

VideoHost::~VideoHost() = default;

void VideoHost::OnPowerOn(pc::Machine& machine) {
  // Kept for OnAudio, which is not handed the machine but needs its virtual time.
  machine_ = &machine;
  start_ = lastProgress_ = std::chrono::steady_clock::now();
  ScriptedHost::OnPowerOn(machine);
}

void VideoHost::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  // The base class first, so that an end request is counted before it is looked at; one is enough
  // to give the video up.
  ScriptedHost::OnRetrace(machine, view);
  if (EndRequestsSeen() > 0 && !discarded_) Discard();
  // Retraces in text mode put no picture in the video.
  if (!view.graphics || discarded_) return;
  writer_->Picture(view);
  if (firstFrameNs_ < 0) firstFrameNs_ = view.timeNs;
  lastFrameNs_ = view.timeNs;
  frames_ = view.frame;
  Progress();
}

bool VideoHost::ConsoleWrite(std::string_view text) {
  ScriptedHost::ConsoleWrite(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The error flag of stdout stays set, so after one failed write the later ones answer false too.
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void VideoHost::OnAudio(std::span<const int16_t> samples, int channels, int rate) {
  if (!discarded_) writer_->Audio(samples, channels, rate, machine_ ? machine_->Now() : 0);
}

void VideoHost::Progress() {
  if (!progress_ || expectedFrames_ == 0 || discarded_) return;
  auto now = std::chrono::steady_clock::now();
  // A show longer than expected stays at 100 percent, and the subtraction for the time left cannot
  // wrap.
  uint32_t frame = std::min(frames_, expectedFrames_);
  int percent = int(uint64_t(frame) * 100 / expectedFrames_);
  if (!terminal_) {
    // A log keeps one line every tenth.
    if (percent / 10 <= lastTenth_) return;
    // At 30 percent a line is written; 31 to 39 give tenth 3 again and are passed over.
    lastTenth_ = percent / 10;
  } else if (now - lastProgress_ < std::chrono::milliseconds(200)) {
    return;
  }
  lastProgress_ = now;
  double wall = std::chrono::duration<double>(now - start_).count();
  // Virtual time from the first picture to the latest; divided by the wall time it gives the
  // speed.
  double shown = double(lastFrameNs_ - std::max<int64_t>(firstFrameNs_, 0)) / 1e9;
  double speed = wall > 0 ? shown / wall : 0;
  double perFrame = frame > 0 ? wall / frame : 0;
  // Assumes the average pace so far: 1500 of 7500 frames in 30 s is 0.02 s each, so 6000 more take
  // 120 s, shown as 2:00.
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

// Comes at most once into effect; from then on pictures, sound and progress are ignored.
void VideoHost::Discard() {
  if (discarded_) return;
  discarded_ = true;
  writer_->Discard();
  if (terminal_) std::fputs("\r\033[K", stderr);
}

const std::string& VideoHost::Error() const { return writer_->Error(); }

std::string VideoHost::Summary() const {
  // Wall time since the host was made, so it includes loading the libraries and finishing the
  // file.
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - made_).count();
  char line[160];
  std::snprintf(line, sizeof line, "%u frames, %.3f s of show, %.1f MB, %.2f s", frames_,
                writer_->Seconds(), double(writer_->Bytes()) / 1e6, wall);
  return line;
}

}  // namespace host
