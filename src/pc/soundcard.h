#pragma once
// What the two sound-card models share: the machine's card configuration and the playback
// path of the music drivers. A driver announces its output format once with BeginPlayback,
// then hands the card one block of interleaved frames at a time with Play; the card passes
// the block on to the host (Host::OnAudio) at once, as it is heard, and interrupts on its
// line when the block has played out on the virtual clock (frames / rate later), so the
// driver renders its next block from that interrupt. A block played while one is playing
// follows it without a gap. How the interrupt is acknowledged is the card's own (see gus.h
// and soundblaster.h).
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "pc/device.h"
#include "pc/machine.h"

namespace pc {

class SoundCard : public Device {
 public:
  static constexpr int kMaxQueued = 8;  // blocks played but not yet played out

  explicit SoundCard(const CardConfig& config) : config_(config) {}
  const CardConfig& Config() const { return config_; }

  // rate 4,000..48,000 frames a second, channels 1..MaxChannels(); stops any block still
  // playing. Any other format refuses every Play until the next BeginPlayback.
  void BeginPlayback(int rate, int channels);
  virtual int MaxChannels() const { return 2; }
  // Plays a block of whole frames after those already queued. False (and nothing played)
  // before BeginPlayback, when the card does not answer, for an empty or ragged block, or
  // with kMaxQueued blocks still playing.
  bool Play(std::span<const int16_t> interleaved);
  // Blocks played that have not played out yet.
  int Queued() const { return queued_; }
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }

  int64_t NextEvent() const final {
    const int64_t block = queued_ > 0 ? ends_[size_t(first_)] : kNever;
    return std::min(block, NextCardEvent());
  }
  void OnEvent(int64_t now) final;

 protected:
  // The card's own events besides the ends of blocks.
  virtual int64_t NextCardEvent() const { return kNever; }
  virtual void OnCardEvent(int64_t /*now*/) {}
  // A block has played out: raise the card's interrupt as the card does.
  virtual void OnBlockPlayed() = 0;
  // Turns a block into what is heard, in place (8-bit converters, a muted output).
  virtual void Shape(std::span<int16_t> /*samples*/) {}
  // Stops playback: queued blocks end without interrupting (a card reset).
  void DropBlocks();
  Machine* machine_ = nullptr;
  CardConfig config_;

 private:
  int rate_ = 0;
  int channels_ = 0;
  int64_t playEnd_ = 0;  // when the last queued block has played out
  std::array<int64_t, kMaxQueued> ends_{};
  int first_ = 0, queued_ = 0;
  std::array<int16_t, 4096> shaped_{};
};

// The sound card of the current machine, or null when it has none.
SoundCard* InstalledCard();

}  // namespace pc
