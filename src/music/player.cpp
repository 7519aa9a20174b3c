#include "music/player.h"

#include <xmp.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace music {

namespace {

static_assert(XMP_MAX_FRAMESIZE <= 5 * 49170 * 2 / 20, "tick buffer too small for libxmp");

constexpr size_t kSignatureOffset = 1080;
constexpr size_t kRestartOffset = 951;
constexpr size_t kSongLengthOffset = 950;
// libxmp's M.K. loader takes a restart byte below this for an older tracker's module
// (dropping effects 7, 8, 9 and E and reading every F as speed); this value it does not.
constexpr uint8_t kNoRestart = 0x7F;

// The ProTracker commands, as libxmp reports them in a row's event.
constexpr uint8_t kToneSlide = 0x03, kToneSlideVolume = 0x05, kVibratoVolume = 0x06,
                  kTremolo = 0x07, kVolumeSlide = 0x0A, kSetVolume = 0x0C, kExtended = 0x0E;
constexpr uint8_t kRetrigger = 0x9, kFineVolumeUp = 0xA, kFineVolumeDown = 0xB, kNoteDelay = 0xD;

xmp_context Xmp(void* context) { return static_cast<xmp_context>(context); }

// Whether one command of a row sets the channel's volume in this tick.
bool CommandSetsVolume(uint8_t command, uint8_t param, int tick) {
  uint8_t sub = param >> 4, arg = param & 15;
  switch (command) {
    case kSetVolume: return tick == 0;
    case kVolumeSlide:
    case kToneSlideVolume:
    case kVibratoVolume: return tick > 0 && param != 0;
    case kTremolo: return tick > 0;
    case kExtended:
      if (sub == kFineVolumeUp || sub == kFineVolumeDown) return tick == 0 && arg != 0;
      return false;
    default: return false;
  }
}

uint8_t NoteDelay(uint8_t command, uint8_t param) {
  return command == kExtended && (param >> 4) == kNoteDelay ? uint8_t(param & 15) : 0;
}

// A note or instrument starts on the row's first tick, or on the tick a note delay names;
// a retrigger starts it again every arg ticks. Under a tone slide a note alone is only the
// slide's target: it starts nothing unless an instrument is named too.
bool NoteStarts(const xmp_event& e, int tick) {
  if (e.note == 0 && e.ins == 0) return false;
  const bool glide = e.fxt == kToneSlide || e.fxt == kToneSlideVolume || e.f2t == kToneSlide ||
                     e.f2t == kToneSlideVolume;
  if (glide && e.ins == 0) return false;
  uint8_t delay = std::max(NoteDelay(e.fxt, e.fxp), NoteDelay(e.f2t, e.f2p));
  if (tick == delay) return true;
  for (auto [command, param] : {std::pair{e.fxt, e.fxp}, std::pair{e.f2t, e.f2p}})
    if (command == kExtended && (param >> 4) == kRetrigger && (param & 15) != 0 && tick > 0 &&
        tick % (param & 15) == 0)
      return true;
  return false;
}

bool VolumeSetInTick(const xmp_event& e, int tick) {
  return NoteStarts(e, tick) || CommandSetsVolume(e.fxt, e.fxp, tick) ||
         CommandSetsVolume(e.f2t, e.f2p, tick);
}

// out[i] = in[i] * volume / kMaxVolume, in blocks of a fixed length, which the compiler
// turns into vector operations.
void ScaleSamples(int16_t* __restrict out, const int16_t* __restrict in, size_t count, int volume) {
  constexpr size_t kBlock = 16;
  size_t i = 0;
  for (; i + kBlock <= count; i += kBlock)
    for (size_t k = 0; k < kBlock; ++k) out[i + k] = int16_t(in[i + k] * volume / kMaxVolume);
  for (; i < count; ++i) out[i] = int16_t(in[i] * volume / kMaxVolume);
}

}  // namespace

uint8_t MeterStep(uint8_t level, bool volumeSet, int volume, int master) {
  int effective = std::clamp(volume, 0, 64) * std::clamp(master, 0, 64) / 64;
  if (volumeSet && effective >= level) return uint8_t(effective);
  return level > 0 ? uint8_t(level - 1) : uint8_t(0);
}

Player::~Player() { Unload(); }

int Player::Load(std::span<const uint8_t> module) {
  Unload();
  xmp_context context = xmp_create_context();
  if (!context) return 0;
  bool protracker = module.size() > kSignatureOffset + 4 &&
                    std::memcmp(module.data() + kSignatureOffset, "M.K.", 4) == 0;
  int status;
  int restart = 0;
  if (protracker) {
    // libxmp reads from a patched copy; the restart position goes back in after loading.
    std::vector<uint8_t> patched(module.begin(), module.end());
    restart = patched[kRestartOffset] < patched[kSongLengthOffset] ? patched[kRestartOffset] : 0;
    patched[kRestartOffset] = kNoRestart;
    status = xmp_load_module_from_memory(context, patched.data(), long(patched.size()));
  } else {
    status = xmp_load_module_from_memory(context, module.data(), long(module.size()));
  }
  if (status != 0) {
    xmp_free_context(context);
    return 0;
  }
  xmp_module_info info;
  xmp_get_module_info(context, &info);
  if (protracker) {
    info.mod->rst = restart;
    xmp_scan_module(context);
  }
  context_ = context;
  moduleChannels_ = info.mod->chn;
  return moduleChannels_;
}

void Player::Unload() {
  Stop();
  if (!context_) return;
  xmp_release_module(Xmp(context_));
  xmp_free_context(Xmp(context_));
  context_ = nullptr;
  moduleChannels_ = 0;
}

const char* Player::TypeName() const {
  if (!context_) return "";
  xmp_module_info info;
  xmp_get_module_info(Xmp(context_), &info);
  return info.mod->type;
}

bool Player::Start(const OutputFormat& format, bool loop) {
  if (!context_) return false;
  Stop();
  xmp_context x = Xmp(context_);
  int flags = format.channels == 1 ? XMP_FORMAT_MONO : 0;
  if (xmp_start_player(x, format.rate, flags) != 0) return false;
  // Starting resets the mixer: these go after every start.
  xmp_set_player(x, XMP_PLAYER_INTERP, format.interpolate ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
  xmp_set_player(x, XMP_PLAYER_MIX, std::clamp(format.stereoSeparation, 0, 100));
  xmp_set_player(x, XMP_PLAYER_AMP, 1);
  xmp_set_player(x, XMP_PLAYER_VOLUME, 100);
  xmp_set_player(x, XMP_PLAYER_DSP, 0);
  playing_ = true;
  loop_ = loop;
  levels_ = {};
  lastVolume_ = {};
  position_ = {0, 0, 0, 6, 125, 0};
  return true;
}

void Player::Stop() {
  if (playing_) xmp_end_player(Xmp(context_));
  playing_ = false;
  levels_ = {};
}

void Player::SetVolume(uint8_t volume) { volume_ = std::min(volume, kMaxVolume); }

std::span<const int16_t> Player::Tick() {
  if (!playing_) return {};
  xmp_context x = Xmp(context_);
  if (xmp_play_frame(x) != 0) {
    Stop();
    return {};
  }
  xmp_frame_info info;
  xmp_get_frame_info(x, &info);
  // libxmp never ends a song by itself: its first tick past the end comes back counted.
  if (!loop_ && info.loop_count > 0) {
    Stop();
    return {};
  }
  position_ = {info.pos, info.row, info.frame, info.speed, info.bpm, info.loop_count};

  int channels = std::min(moduleChannels_, kLevelChannels);
  for (int c = 0; c < channels; ++c) {
    const xmp_channel_info& ci = info.channel_info[c];
    bool set = VolumeSetInTick(ci.event, info.frame) || ci.volume != lastVolume_[size_t(c)];
    levels_[size_t(c)] = MeterStep(levels_[size_t(c)], set, ci.volume, volume_);
    lastVolume_[size_t(c)] = ci.volume;
  }

  size_t count = std::min(size_t(info.buffer_size) / sizeof(int16_t), samples_.size());
  const int16_t* mixed = static_cast<const int16_t*>(info.buffer);
  // The master volume scales every channel alike, so it scales the mix; at full volume the
  // mix is the output.
  if (volume_ == kMaxVolume) {
    std::copy_n(mixed, count, samples_.begin());
  } else {
    ScaleSamples(samples_.data(), mixed, count, volume_);
  }
  return {samples_.data(), count};
}

}  // namespace music
