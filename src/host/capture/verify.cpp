/*
 * Checks a recorded video by running the show again from the recipe in the file's comment tag and
 * comparing pictures and sound with what the file decodes to. VerifyVideo opens the file as a
 * Decoded and runs the machine with a Checker as its host. As the timeline gives frames, the
 * Checker pulls pictures from the file, and sound met on the way gathers in the Decoded until
 * Conclude compares it after the run. The first failure found is kept as the verdict. Lossless
 * streams must match exactly, lossy ones within set limits.
 */
#include "host/capture/capture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "host/capture/libav.h"
#include "host/capture/video_picture.h"
#include "host/core/core.h"
#include "host/sound/sound.h"
#include "host/system/system.h"
#include "pc/files.h"
#include "pc/machine.h"

namespace host {

namespace {

// Set by VerifyVideo before it makes a Decoded, whose calls into libav, the destructor's included,
// go through this pointer.
const Libav* av = nullptr;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file, decoded in order: the next picture on demand, the sound on the way.
class Decoded {
 public:
  explicit Decoded(const std::string& path) : path_(path) {
    int ret = av->avformat_open_input(&input_, path.c_str(), nullptr, nullptr);
    if (ret < 0) throw FileError("cannot read " + path + ": " + AvError(ret));
    if ((ret = av->avformat_find_stream_info(input_, nullptr)) < 0)
      throw FileError("cannot read " + path + ": " + AvError(ret));
    video_ = Open(AVMEDIA_TYPE_VIDEO, videoCodec_);
    // Video is required, sound is not: a sound stream that is absent or cannot be opened leaves
    // audioCodec_ null, and the Checker then takes the file as silent.
    if (!videoCodec_) throw FileError(path + " holds no video that can be decoded");
    audio_ = Open(AVMEDIA_TYPE_AUDIO, audioCodec_);
    frame_ = av->av_frame_alloc();
    sound_ = av->av_frame_alloc();
    packet_ = av->av_packet_alloc();
    if (!frame_ || !sound_ || !packet_) throw std::bad_alloc();
  }
  // The libav free functions accept null pointers, so a file without sound needs no case of its
  // own here.
  ~Decoded() {
    av->av_frame_free(&frame_);
    av->av_frame_free(&sound_);
    av->av_packet_free(&packet_);
    av->avcodec_free_context(&videoCodec_);
    av->avcodec_free_context(&audioCodec_);
    av->avformat_close_input(&input_);
  }
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;

  const AVFormatContext& Input() const { return *input_; }
  const AVCodecContext& Video() const { return *videoCodec_; }
  const AVCodecContext* Audio() const { return audioCodec_; }
  AVRational VideoTimeBase() const { return input_->streams[video_]->time_base; }
  // Call this only when Audio() is not null: without a sound decoder audio_ is -1, which is no
  // index into the streams.
  AVRational SoundTimeBase() const { return input_->streams[audio_]->time_base; }
  // The text belongs to the input's metadata and lives as long as this object; null means that the
  // file has no such tag.
  const char* Comment() const {
    const AVDictionaryEntry* e = av->av_dict_get(input_->metadata, "comment", nullptr, 0);
    return e ? e->value : nullptr;
  }

  // The next picture, or null at the end of the file.
  const AVFrame* NextPicture() {
    // The decoder is asked first and fed only when it wants more (EAGAIN), because one packet need
    // not yield one picture. At the end of the file a null packet makes it give up the pictures it
    // still holds, after which it reports AVERROR_EOF. The result is frame_ itself, so it is valid
    // only until the next call.
    for (;;) {
      int ret = av->avcodec_receive_frame(videoCodec_, frame_);
      if (ret >= 0) return frame_;
      if (ret == AVERROR_EOF) return nullptr;
      if (ret != AVERROR(EAGAIN)) throw FileError("cannot decode " + path_ + ": " + AvError(ret));
      if (!Feed()) av->avcodec_send_packet(videoCodec_, nullptr);
    }
  }
  // Reads the rest of the file, for the sound after the last picture.
  void ReadToEnd() {
    // Once the packets are read, the null packet drains what the sound decoder still holds;
    // without it the last samples would be missing from the comparison.
    while (Feed()) {
    }
    if (audioCodec_) {
      av->avcodec_send_packet(audioCodec_, nullptr);
      TakeSound();
    }
  }
  // The sound decoded so far, interleaved, as floats of full scale 1 (16-bit samples
  // exactly); the time of its first sample in seconds.
  const std::vector<float>& Sound() const { return samples_; }
  std::optional<double> SoundStart() const { return soundStart_; }

 private:
  // Finds the best stream of a type and opens its decoder. Failure at any step returns -1 with
  // codec null, so a stream index that is not negative and a codec that is not null go together.
  int Open(AVMediaType type, AVCodecContext*& codec) {
    int index = av->av_find_best_stream(input_, type, -1, -1, nullptr, 0);
    if (index < 0) return -1;
    const AVCodecParameters* par = input_->streams[index]->codecpar;
    const AVCodec* decoder = av->avcodec_find_decoder(par->codec_id);
    codec = decoder ? av->avcodec_alloc_context3(decoder) : nullptr;
    if (!codec) return -1;
    if (type == AVMEDIA_TYPE_VIDEO) codec->thread_count = 0;  // as many as the cores
    // So that samples the decoder drops (a codec's priming) move the times on as well.
    codec->pkt_timebase = input_->streams[index]->time_base;
    if (av->avcodec_parameters_to_context(codec, par) < 0 ||
        av->avcodec_open2(codec, decoder, nullptr) < 0) {
      av->avcodec_free_context(&codec);
      return -1;
    }
    return index;
  }

  // One packet to its decoder; false at the end of the file.
  bool Feed() {
    // Packets of other streams are read and dropped, and still count as progress: true means that
    // there may be more to read, not that a decoder got something.
    int ret = av->av_read_frame(input_, packet_);
    if (ret == AVERROR_EOF) return false;
    if (ret < 0) throw FileError("cannot read " + path_ + ": " + AvError(ret));
    if (packet_->stream_index == video_) {
      ret = av->avcodec_send_packet(videoCodec_, packet_);
    } else if (packet_->stream_index == audio_ && audioCodec_) {
      ret = av->avcodec_send_packet(audioCodec_, packet_);
      // Taking the sound out after each packet leaves the decoder room for the next one and keeps
      // samples_ in file order.
      if (ret >= 0) TakeSound();
    }
    // Released before the throw below and before the next read reuses the packet.
    av->av_packet_unref(packet_);
    // EAGAIN means that the decoder is full of output nobody has taken. That can happen to the
    // video during ReadToEnd, where the pictures are no longer wanted, so the packet may be lost.
    if (ret < 0 && ret != AVERROR(EAGAIN))
      throw FileError("cannot decode " + path_ + ": " + AvError(ret));
    return true;
  }

  void TakeSound() {
    while (av->avcodec_receive_frame(audioCodec_, sound_) >= 0) {
      // Taken from the first decoded frame that has a time, and left alone afterwards. It stays
      // empty if none has one, and CompareSound then assumes that both sounds start together.
      if (!soundStart_ && sound_->best_effort_timestamp != AV_NOPTS_VALUE) {
        AVRational tb = input_->streams[audio_]->time_base;
        soundStart_ = double(sound_->best_effort_timestamp) * tb.num / tb.den;
      }
      const int channels = sound_->ch_layout.nb_channels, n = sound_->nb_samples;
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) {
          float s = 0;
          // Packed formats keep the channels side by side in data[0], planar ones (the names
          // ending in P) a plane for each channel. In packed stereo, i = 3 and c = 1 read element
          // 7. Either way samples_ ends up interleaved.
          switch (sound_->format) {
            case AV_SAMPLE_FMT_S16:
              s = float(reinterpret_cast<const int16_t*>(sound_->data[0])[i * channels + c]) /
                  32768.0f;
              break;
            case AV_SAMPLE_FMT_S16P:
              s = float(reinterpret_cast<const int16_t*>(sound_->data[c])[i]) / 32768.0f;
              break;
            case AV_SAMPLE_FMT_S32:
              // The 16 significant bits are the upper half of the word, so the shift brings back
              // the 16-bit value before it is scaled.
              s = float(reinterpret_cast<const int32_t*>(sound_->data[0])[i * channels + c] >> 16) /
                  32768.0f;
              break;
            case AV_SAMPLE_FMT_FLT:
              s = reinterpret_cast<const float*>(sound_->data[0])[i * channels + c];
              break;
            case AV_SAMPLE_FMT_FLTP: s = reinterpret_cast<const float*>(sound_->data[c])[i]; break;
            default:
              throw FileError(path_ + ": its sound is in a sample format talux never writes");
          }
          samples_.push_back(s);
        }
    }
  }

  std::string path_;
  AVFormatContext* input_ = nullptr;
  AVCodecContext* videoCodec_ = nullptr;
  AVCodecContext* audioCodec_ = nullptr;
  int video_ = -1, audio_ = -1;
  AVFrame* frame_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  // Grows with the whole sound of the file, since the comparison waits until the run is over.
  std::vector<float> samples_;
  std::optional<double> soundStart_;
};

// Drops the top byte, which holds no colour: 0xFF00AA10 gives #00aa10. The buffer fits exactly:
// the sign, six digits and the terminating zero.
std::string Hex(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFF);
  return text;
}

// The show run again, each frame compared with the file's as it comes.
class Checker : public ScriptedHost {
 public:
  // The codec decides how strict the comparison is. FFV1 video, and FLAC or 16-bit PCM sound, must
  // match exactly; a file without sound counts as lossless too, so that OnAudio does not ask a
  // null Audio() for its codec.
  Checker(Decoded& file, const ShowRecipe& recipe, VideoSize size, bool avi)
      : ScriptedHost(recipe.keys), file_(file),
        timeline_([this](const VideoTimeline::Frame& frame) { Compare(frame); }), size_(size),
        maker_(size), avi_(avi) {
    const AVCodecContext& video = file.Video();
    lossless_ = video.codec_id == AV_CODEC_ID_FFV1;
    picture_.resize(size_t(size.width) * size_t(size.height));
    if (!lossless_) {
      luma_.resize(picture_.size());
      // Two planes, each half the width and half the height, lie one after the other. For 640x480
      // that makes 153600 bytes, with the second plane starting at 76800.
      chroma_.resize(picture_.size() / 2);
    }
    const AVCodecContext* audio = file.Audio();
    soundLossless_ =
        !audio || audio->codec_id == AV_CODEC_ID_FLAC || audio->codec_id == AV_CODEC_ID_PCM_S16LE;
  }

  pc::Files* HostFiles() override { return &files_; }

  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override {
    ScriptedHost::OnRetrace(machine, view);
    timeline_.OnRetrace(view);
  }
  void OnVideoMode(pc::Machine& machine, uint8_t mode) override {
    timeline_.OnVideoMode(machine, mode);
  }
  uint16_t WaitForKey(pc::Machine& machine) override {
    timeline_.OnWaitForKey(machine);
    return ScriptedHost::WaitForKey(machine);
  }
  void OnExit(pc::Machine& machine, int) override { timeline_.OnExit(machine); }

  void OnAudio(pc::Machine& machine, std::span<const int16_t> samples, int channels,
               int rate) override {
    // The first block of sound fixes the start time, channels and rate. For a lossy codec the
    // show's sound then goes through a Resampler to the rate the writer picks by the same
    // SharingAudioRate, so that both sides are compared at codedRate_.
    if (!audioStartNs_) {
      audioStartNs_ = machine.Now();
      channels_ = channels;
      rate_ = rate;
      if (!soundLossless_) {
        codedRate_ = SharingAudioRate(
            file_.Audio()->codec_id == AV_CODEC_ID_AAC ? AudioCodec::kAac : AudioCodec::kOpus,
            rate);
        if (codedRate_ != rate)
          resampler_ = std::make_unique<Resampler>(channels, rate, codedRate_);
      } else {
        codedRate_ = rate;
      }
    }
    if (resampler_) {
      resampled_.clear();
      resampler_->Process(samples, resampled_);
      samples = resampled_;
    }
    // Scaled as TakeSound scales the file's 16-bit samples. A float holds each such value exactly,
    // so equal samples compare equal.
    for (int16_t s : samples) sound_.push_back(float(s) / 32768.0f);
  }

  // After the run: what is left of the file, and the sound.
  void Conclude() {
    // This must come before ReadToEnd, which reads on past any pictures left. An extra picture can
    // only be told from a clean end while they are still asked for one at a time.
    if (failure_.empty() && file_.NextPicture())
      failure_ = "the file has more frames than the program's " + std::to_string(frames_);
    file_.ReadToEnd();
    if (failure_.empty()) CompareSound();
  }

  const std::string& Failure() const { return failure_; }
  uint32_t Frames() const { return frames_; }
  uint32_t ShowFrames() const { return showFrames_; }
  bool Lossless() const { return lossless_; }
  double LowestPsnr() const { return lowest_; }
  uint32_t LowestFrame() const { return lowestFrame_; }
  const std::string& SoundVerdict() const { return soundVerdict_; }

 private:
  // Called by timeline_ for each frame it makes. After a failure the frames are still counted, but
  // the file is no longer decoded for them, so the message tells of the first difference.
  void Compare(const VideoTimeline::Frame& next) {
    ++frames_;
    if (next.ofShow()) ++showFrames_;
    if (!failure_.empty()) return;
    // AVI keeps no start times, so its frames are timed from the first one; other containers keep
    // the timeline's own count. The writer sets its own firstRetrace_ by the same rule, and the
    // two must agree or every frame would seem mistimed.
    if (firstRetrace_ < 0) firstRetrace_ = avi_ ? next.pts : 0;
    const int64_t pts = next.pts - firstRetrace_;
    const AVFrame* got = file_.NextPicture();
    std::string frame = "frame " + std::to_string(frames_);
    frame += next.ofShow() ? " (frame " + std::to_string(next.show->frame) + " of the show)"
                           : " (a text screen)";
    if (!got) {
      failure_ = "the file ends after frame " + std::to_string(frames_ - 1);
      return;
    }
    if (got->width != size_.width || got->height != size_.height) {
      failure_ = frame + " is " + std::to_string(got->width) + "x" + std::to_string(got->height);
      return;
    }
    // At its time: within half a frame (Matroska's milliseconds round it).
    AVRational tb = file_.VideoTimeBase();
    int64_t at = got->best_effort_timestamp;
    double seconds = double(at) * tb.num / tb.den;
    double due = double(pts) * pc::kClocksPerRetrace / pc::kPixelClockHz;
    if (at == AV_NOPTS_VALUE ||
        std::fabs(seconds - due) > 0.5 * pc::kClocksPerRetrace / pc::kPixelClockHz) {
      char text[160];
      std::snprintf(text, sizeof text, "%s is shown at %.4f s, the show's at %.4f s", frame.c_str(),
                    seconds, due);
      failure_ = text;
      return;
    }
    // Frames held for several retraces are drawn once.
    bool same =
        drawn_ && next.ofShow() == lastWasShow_ &&
        (next.ofShow()
             ? std::equal(next.show->pixels, next.show->pixels + pc::kFrameBytes, last_.begin()) &&
                   std::equal(next.show->dac, next.show->dac + pc::kDacBytes, lastDac_.begin())
             : *next.text == lastText_);
    // picture_ and the planes keep their content between calls, so an unchanged frame needs no
    // drawing. The copies of the source must change together with them, or a later frame would be
    // checked against the wrong picture. drawn_ covers the very first frame: a text screen equal
    // to the initial lastText_ would otherwise pass as already drawn.
    if (!same) {
      if (next.ofShow()) {
        maker_.Draw(next.show->pixels, next.show->dac, picture_.data(), size_.width);
        std::copy_n(next.show->pixels, pc::kFrameBytes, last_.begin());
        std::copy_n(next.show->dac, pc::kDacBytes, lastDac_.begin());
      } else {
        maker_.Draw(*next.text, picture_.data(), size_.width);
        lastText_ = *next.text;
      }
      lastWasShow_ = next.ofShow();
      if (!lossless_)
        ToYuv420(picture_.data(), size_.width, size_.height, size_.width,
                 Planes{luma_.data(), chroma_.data(), chroma_.data() + chroma_.size() / 2,
                        size_.width, size_.width / 2});
      drawn_ = true;
    }
    if (lossless_)
      CompareExact(*got, frame);
    else
      CompareClose(*got, frame);
  }

  void CompareExact(const AVFrame& got, const std::string& frame) {
    // Both formats hold the colour in the low 24 bits of a native 32-bit word; they differ in the
    // top byte, which the comparison masks out.
    if (got.format != AV_PIX_FMT_0RGB32 && got.format != AV_PIX_FMT_RGB32) {
      failure_ = frame + " is in a pixel format talux never writes";
      return;
    }
    uint64_t differ = 0;
    int firstX = -1, firstY = -1;
    uint32_t was = 0, want = 0;
    for (int y = 0; y < size_.height; ++y) {
      // Rows of the decoded picture are linesize bytes apart and may be padded, while picture_ is
      // packed at exactly the picture's width.
      const auto* row =
          reinterpret_cast<const uint32_t*>(got.data[0] + int64_t(y) * got.linesize[0]);
      const uint32_t* ref = picture_.data() + int64_t(y) * size_.width;
      for (int x = 0; x < size_.width; ++x)
        if (((row[x] ^ ref[x]) & 0xFFFFFF) != 0) {
          // Counting goes on after the first difference, whose place and colours are kept in
          // reading order, row by row.
          if (differ++ == 0) {
            firstX = x, firstY = y;
            was = row[x], want = ref[x];
          }
        }
    }
    if (differ > 0)
      failure_ = frame + ": " + std::to_string(differ) + " pixels differ, the first at (" +
                 std::to_string(firstX) + ", " + std::to_string(firstY) + "): " + Hex(was) +
                 " in the file, " + Hex(want) + " in the show";
  }

  void CompareClose(const AVFrame& got, const std::string& frame) {
    if (got.format != AV_PIX_FMT_YUV420P) {
      failure_ = frame + " is in a pixel format talux never writes";
      return;
    }
    const int w = size_.width, h = size_.height;
    uint64_t error = 0;
    // Adds the squared differences of one plane to error. The decoded rows are pitch bytes apart,
    // the reference rows are packed at width.
    auto plane = [&](const uint8_t* data, int pitch, const uint8_t* ref, int width, int height) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          int d = int(data[int64_t(y) * pitch + x]) - int(ref[int64_t(y) * width + x]);
          error += uint64_t(d * d);
        }
    };
    plane(got.data[0], got.linesize[0], luma_.data(), w, h);
    plane(got.data[1], got.linesize[1], chroma_.data(), w / 2, h / 2);
    plane(got.data[2], got.linesize[2], chroma_.data() + chroma_.size() / 2, w / 2, h / 2);
    // The three planes are judged as one: w * h luma samples and a quarter as many in each chroma
    // plane. If every sample is off by 1, the mean square is 1 and the result is 10 *
    // log10(65025), about 48.1 dB. No error at all would divide by zero, so 99 stands for it.
    const double samples = 1.5 * w * h;
    const double psnr =
        error == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / double(error));
    if (psnr < lowest_) {
      lowest_ = psnr;
      lowestFrame_ = frames_;
    }
    if (psnr < kLossyFramePsnr) {
      char text[160];
      std::snprintf(text, sizeof text, "%s: %.1f dB from the show's picture (at least %.0f wanted)",
                    frame.c_str(), psnr, kLossyFramePsnr);
      failure_ = text;
    }
  }

  void CompareSound() {
    // audioStartNs_ also tells whether the show made any sound, as the first block sets it. Sound
    // on neither side is a match; on one side only it is a failure.
    if (!file_.Audio() && !audioStartNs_) {
      soundVerdict_ = "no sound card";
      return;
    }
    if (!file_.Audio() || !audioStartNs_) {
      failure_ = file_.Audio() ? "the file has sound, the show none" : "the file has no sound";
      return;
    }
    // How many samples of the file's sound come before the show's first (AVI starts both
    // streams at the first picture), and how far that may be off: half a tick of the
    // stream's clock (Matroska's are milliseconds).
    int64_t lead = 0, slack = 0;
    if (!avi_ && file_.SoundStart()) {
      // As far behind the machine as the show.
      double start = double(*audioStartNs_) / 1e9 +
                     double(timeline_.Lag()) * pc::kClocksPerRetrace / pc::kPixelClockHz;
      // A positive lead means that the file begins earlier. If the show's sound is due at 1.000 s
      // and the file's starts at 0.990 s, then at 48000 Hz the lead is 480, and the file's sample
      // 480 belongs to the show's first.
      lead = std::llround((start - *file_.SoundStart()) * codedRate_);
      AVRational tb = file_.SoundTimeBase();
      // Rounded up: a clock of milliseconds at 44100 Hz gives 22.05, so 23 samples.
      slack = int64_t(std::ceil(0.5 * tb.num * codedRate_ / tb.den));
    }
    if (soundLossless_)
      CompareSoundExactly(lead, slack);
    else
      CompareSoundWithin(lead, slack);
  }

  // The file's sound, lead samples ahead of the show's within slack, sample for sample.
  void CompareSoundExactly(int64_t lead, int64_t slack) {
    const std::vector<float>& got = file_.Sound();
    const size_t channels = size_t(channels_);
    // Within the slack the offset is taken for rounding of the start time, so the samples below
    // are compared from the beginning without shifting them. The message turns the sign round: a
    // positive number means that the file starts late.
    if (std::abs(lead) > slack) {
      failure_ = "the sound starts " + std::to_string(-lead) + " samples off the show's";
      return;
    }
    // Only the common length is searched for a difference. Unequal lengths are reported
    // afterwards, and only if that part matches.
    size_t n = std::min(got.size(), sound_.size());
    size_t first =
        std::mismatch(got.begin(), got.begin() + std::ptrdiff_t(n), sound_.begin()).first -
        got.begin();
    if (first < n) {
      // In stereo, index 7 is the second channel of sample 3; the message counts from one and says
      // 4, while the time is worked out from 3.
      const size_t sample = first / channels;  // counted across the channels
      char text[200];
      std::snprintf(text, sizeof text,
                    "audio sample %zu (%.3f s) is %d in the file, %d in the show", sample + 1,
                    double(sample) / double(codedRate_), int(std::lround(got[first] * 32768)),
                    int(std::lround(sound_[first] * 32768)));
      failure_ = text;
    } else if (got.size() != sound_.size()) {
      failure_ = "the file's sound has " + std::to_string(got.size() / channels) +
                 " samples, the show's " + std::to_string(sound_.size() / channels);
    } else {
      soundVerdict_ = "audio exact";
    }
  }

  // The file's sound, lead samples ahead of the show's within slack, near enough for a lossy
  // codec.
  void CompareSoundWithin(int64_t lead, int64_t slack) {
    const std::vector<float>& got = file_.Sound();
    const size_t channels = size_t(channels_);
    // Lossy: the difference against the signal, as a whole and by tenths of a second, over
    // the span both hold; the span may fall short of the show's by a codec frame at most.
    const int64_t frames = int64_t(sound_.size() / channels);
    const int64_t gotFrames = int64_t(got.size() / channels);
    // Within the tick, the file's sound is where it matches the show's best.
    auto range = [&](int64_t l) {
      // The show's samples i for which i + l lies inside the file. With 1000 in the show and 1010
      // in the file, l = 20 gives 0 to 990, and l = -5 gives 5 to 1000. Staying inside this range
      // keeps the indexing below within both vectors.
      return std::pair{std::max<int64_t>(0, -l), std::min(frames, gotFrames - l)};
    };
    auto error = [&](int64_t l, int64_t from, int64_t to) {
      double e = 0;
      for (int64_t i = from; i < to; ++i)
        for (size_t c = 0; c < channels; ++c) {
          double d = double(got[size_t(i + l) * channels + c]) - sound_[size_t(i) * channels + c];
          e += d * d;
        }
      return e;
    };
    int64_t best = lead;
    double least = -1;
    // Tries every offset the rounding allows and keeps the one with the least squared error over
    // at most the first ten seconds, which bounds the work for long shows. Without this, a shift
    // of a few samples would count as noise. The -1 in least marks that nothing has been tried
    // yet.
    for (int64_t l = lead - slack; l <= lead + slack; ++l) {
      auto [a, b] = range(l);
      double e = error(l, a, std::min(b, a + 10 * int64_t(codedRate_)));
      if (least < 0 || e < least) least = e, best = l;
    }
    lead = best;
    auto [from, to] = range(lead);
    // At 48000 Hz up to 4800 samples may be missing. This check also catches a file that does not
    // overlap the show at all, where to - from can be negative; the message then says 0.
    if (to - from < frames - codedRate_ / 10) {
      failure_ = "the file's sound covers " + std::to_string(std::max<int64_t>(0, to - from)) +
                 " of the show's " + std::to_string(frames) + " samples";
      return;
    }
    double signal = 0, noise = 0, worst = 99;
    int64_t worstAt = 0;
    const int64_t block = codedRate_ / 10;
    for (int64_t b = from; b < to; b += block) {
      // Each block is judged on its own as well as added to the totals, so that a short bad
      // passage is not hidden by a long good one. The last block may be shorter than the others.
      double s = 0, e = 0;
      for (int64_t i = b; i < std::min(to, b + block); ++i)
        for (size_t c = 0; c < channels; ++c) {
          double want = sound_[size_t(i) * channels + c];
          double have = got[size_t(i + lead) * channels + c];
          s += want * want;
          e += (have - want) * (have - want);
        }
      signal += s;
      noise += e;
      // Blocks near silence say nothing of the codec.
      if (s > 1e-4 * double(block * int64_t(channels))) {
        // A block counts here only if its mean square, taken over a full block, is above 1e-4, an
        // RMS level of 0.01 of full scale. The floor under e avoids a division by zero when the
        // block matches perfectly.
        double snr = 10 * std::log10(s / std::max(e, 1e-20));
        if (snr < worst) worst = snr, worstAt = b;
      }
    }
    // Made from the sums, not from the mean of the blocks, so loud passages weigh more. Noise of a
    // thousandth of the signal gives 30 dB.
    double snr = noise > 0 ? 10 * std::log10(signal / noise) : 99;
    char text[200];
    if (snr < kLossyAudioSnr || worst < kLossyBlockSnr) {
      std::snprintf(text, sizeof text,
                    "the sound is %.1f dB above its difference from the show's (at least %.0f "
                    "wanted), %.1f dB at its worst, at %.1f s",
                    snr, kLossyAudioSnr, worst, double(worstAt) / codedRate_);
      failure_ = text;
      return;
    }
    std::snprintf(text, sizeof text, "audio within %.0f dB (%.1f dB, %.1f dB at its worst tenth)",
                  kLossyAudioSnr, snr, worst);
    soundVerdict_ = text;
  }

  // Not owned: the file must outlive the checker, as it does in VerifyVideo, where it is declared
  // first.
  Decoded& file_;
  // The show's own files (the music's temporary file) kept in memory: the run again needs
  // the folder it is started in neither writable nor free of another run's files.
  MemoryFiles files_;
  VideoTimeline timeline_;
  VideoSize size_;
  PictureMaker maker_;
  bool avi_;
  bool lossless_ = true, soundLossless_ = true;
  uint32_t frames_ = 0, showFrames_ = 0;
  // Negative until the first frame has come.
  int64_t firstRetrace_ = -1;
  std::vector<uint32_t> picture_;
  std::vector<uint8_t> luma_, chroma_;
  std::array<uint8_t, pc::kFrameBytes> last_{};
  std::array<uint8_t, pc::kDacBytes> lastDac_{};
  pc::TextScreen lastText_{};
  bool drawn_ = false, lastWasShow_ = false;
  double lowest_ = 99;
  uint32_t lowestFrame_ = 0;
  std::optional<int64_t> audioStartNs_;
  int channels_ = 0, rate_ = 0, codedRate_ = 0;
  std::unique_ptr<Resampler> resampler_;
  std::vector<int16_t> resampled_;
  // The show's sound at codedRate_, interleaved, gathered during the run for CompareSound.
  std::vector<float> sound_;
  std::string failure_, soundVerdict_;
};

}  // namespace

// Returns 0 for a match and 1 otherwise. The verdict goes to stdout; a file that cannot be read or
// is not one of ours is reported on stderr.
int VerifyVideo(const std::string& path, const std::string& version,
                const std::function<void()>& program) {
  try {
    av = &LoadLibav();
    av->av_log_set_level(AV_LOG_QUIET);
    Decoded file(path);
    const char* comment = file.Comment();
    // The writer's RecipeComment makes this text, in a form such as "talux 1.0: --card sb --seed 7
    // --key-at 100:space". Card, seed and keys must be the same again for the run to repeat.
    std::optional<ShowRecipe> recipe = comment ? RecipeFromComment(comment) : std::nullopt;
    if (!recipe) {
      std::fprintf(
          stderr,
          "talux: %s: not a video talux wrote (its comment says nothing of how it was made)\n",
          path.c_str());
      return 1;
    }
    VideoSize size{file.Video().width, file.Video().height};
    bool native = size.width == pc::kFrameWidth && size.height == pc::kFrameHeight;
    // Besides the show's own size, even sizes of exactly 4:3 are accepted: 640x480 passes since
    // 640 * 3 and 480 * 4 are both 1920. Even sides matter because the chroma planes halve them.
    if (!native && (size.width % 2 || size.height % 2 ||
                    int64_t(size.width) * 3 != int64_t(size.height) * 4)) {
      std::fprintf(stderr, "talux: %s: a picture of %dx%d is none that talux writes\n",
                   path.c_str(), size.width, size.height);
      return 1;
    }
    bool avi = std::strcmp(file.Input().iformat->name, "avi") == 0;
    Checker checker(file, *recipe, size, avi);
    pc::MachineConfig config;
    config.card = pc::DefaultCard(recipe->card);
    config.powerOnHundredths = recipe->seed;
    {
      // The block ends the machine before Conclude, so nothing more can reach the checker while it
      // judges the sound.
      auto machine = std::make_unique<pc::Machine>(config, checker);
      machine->Run(program);
    }
    checker.Conclude();
    if (!checker.Failure().empty()) {
      std::string line = "differs: " + checker.Failure();
      // The version is named only when the comparison failed: a different version that still gives
      // the same frames and sound counts as verified.
      if (recipe->version != version)
        line += " (made by talux " + recipe->version + ", this is talux " + version + ")";
      std::printf("%s\n", line.c_str());
      return 1;
    }
    // The same count stands twice because a missing, extra or differing frame has already returned
    // above.
    std::string line = "verified: " + std::to_string(checker.Frames()) + " of " +
                       std::to_string(checker.Frames()) + " frames (" +
                       std::to_string(checker.ShowFrames()) + " of the show, " +
                       std::to_string(checker.Frames() - checker.ShowFrames()) +
                       " of text screens)";
    if (!checker.Lossless()) {
      char text[120];
      std::snprintf(text, sizeof text, " within %.0f dB (%.1f dB at the lowest, frame %u)",
                    kLossyFramePsnr, checker.LowestPsnr(), checker.LowestFrame());
      line += text;
    }
    line += ", " + checker.SoundVerdict();
    std::printf("%s\n", line.c_str());
    return 0;
  } catch (const FileError& e) {
    std::fprintf(stderr, "talux: %s\n", e.what());
    return 1;
  }
}

}  // namespace host
