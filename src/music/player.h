#pragma once
// The module player behind the three drivers, on libxmp. It renders one player tick at a
// time in a card's output format and keeps the eight channel levels by the meter rule.
// Every call comes from the machine's thread (a libxmp context is not thread-safe).
#include <array>
#include <cstdint>
#include <span>

namespace music {

// Levels of the eight channels the meters show, each 0..64; channels a module lacks stay 0.
inline constexpr int kLevelChannels = 8;
using ChannelLevels = std::array<uint8_t, kLevelChannels>;

// The full master volume; larger values act as this.
inline constexpr uint8_t kMaxVolume = 64;

// What a card plays: interleaved signed 16-bit frames at a rate of 4,000..49,170 Hz.
struct OutputFormat {
  int rate;
  int channels;          // 1 (all channels mixed equally) or 2
  bool interpolate;      // linear (the GUS does it in hardware) or nearest sample
  int stereoSeparation;  // 0..100 percent, stereo only
};

// One tick of the meter rule for one channel. volumeSet: the channel's volume was set or
// changed in this tick. The level takes volume * master / 64 (each clamped to 0..64) when
// set and that is not below it, and otherwise falls by one unless it is 0.
uint8_t MeterStep(uint8_t level, bool volumeSet, int volume, int master);

// Where the tick last rendered was in the song.
struct SongPosition {
  int position, row, tick, speed, tempo, passes;  // passes: times the song came round
};

class Player {
 public:
  Player() = default;
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Loads a module from memory (any loaded one is released first). Returns its channel
  // count, or 0 when libxmp cannot play it. A ProTracker "M.K." module keeps its
  // effects and its restart byte (offset 951): libxmp would otherwise take some for an
  // older tracker's.
  int Load(std::span<const uint8_t> module);
  void Unload();
  bool Loaded() const { return context_ != nullptr; }
  // The format libxmp names for the loaded module (empty when none).
  const char* TypeName() const;

  // Starts (or restarts) at the first position with speed 6 and tempo 125. With loop the
  // song goes on after its last position at the restart position, speed and tempo as
  // left; without it playback stops at the end. False when no module is loaded.
  bool Start(const OutputFormat& format, bool loop);
  // Stops playback; the levels drop to 0.
  void Stop();
  bool Playing() const { return playing_; }

  // Master volume 0..64 (more acts as 64), for every tick rendered after the call.
  void SetVolume(uint8_t volume);
  uint8_t Volume() const { return volume_; }

  // Renders the next tick and updates the levels. The frames stay valid until the next
  // call; empty when not playing, or when the song has just ended (it then stops).
  std::span<const int16_t> Tick();
  const ChannelLevels& Levels() const { return levels_; }
  const SongPosition& Position() const { return position_; }

 private:
  // Room for the longest tick libxmp renders (its own bound).
  static constexpr int kMaxTickSamples = 5 * 49170 * 2 / 20;

  void* context_ = nullptr;  // xmp_context
  int moduleChannels_ = 0;
  bool playing_ = false;
  bool loop_ = false;
  uint8_t volume_ = kMaxVolume;
  ChannelLevels levels_{};
  std::array<int, kLevelChannels> lastVolume_{};
  SongPosition position_{};
  std::array<int16_t, kMaxTickSamples> samples_{};
};

}  // namespace music
