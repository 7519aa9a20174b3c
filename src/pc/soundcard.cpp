/*
 * Queues blocks of samples on the virtual clock and signals when each has played out. Play passes
 * the samples to the host at once and books only the block's end time in a ring; OnEvent later
 * retires the oldest entry and calls OnBlockPlayed. BeginPlayback has to accept a format first,
 * because Play refuses while the rate is 0.
 */
#include "pc/soundcard.h"

#include <algorithm>

namespace pc {

SoundCard* InstalledCard() { return Machine::Current().Find<SoundCard>(); }

void SoundCard::BeginPlayback(int rate, int channels) {
  DropBlocks();
  bool valid = rate >= 4000 && rate <= 48000 && channels >= 1 && channels <= MaxChannels();
  rate_ = valid ? rate : 0;
  channels_ = valid ? channels : 0;
}

void SoundCard::DropBlocks() {
  first_ = 0;
  queued_ = 0;
  playEnd_ = 0;
}

bool SoundCard::Play(std::span<const int16_t> interleaved) {
  if (!config_.answers || rate_ == 0 || interleaved.empty()) return false;
  if (interleaved.size() % size_t(channels_) != 0 || queued_ == kMaxQueued) return false;
  int64_t now = machine_->Now();
  int64_t frames = int64_t(interleaved.size()) / channels_;
  int64_t start = std::max(now, playEnd_);
  // 441 frames at 44,100 a second end 10,000,000 ns after the start.
  playEnd_ = start + int64_t(Int128(frames) * 1'000'000'000 / rate_);
  ends_[size_t((first_ + queued_) % kMaxQueued)] = playEnd_;
  ++queued_;
  Host& host = machine_->GetHost();
  for (size_t done = 0; done < interleaved.size();) {
    size_t n =
        std::min(shaped_.size() - shaped_.size() % size_t(channels_), interleaved.size() - done);
    std::copy_n(interleaved.begin() + std::ptrdiff_t(done), n, shaped_.begin());
    std::span<int16_t> chunk(shaped_.data(), n);
    Shape(chunk);
    host.OnAudio(*machine_, chunk, channels_, rate_);
    done += n;
  }
  return true;
}

void SoundCard::OnEvent(int64_t now) {
  // A block's end goes before a card event due at the same time, one event per call.
  if (queued_ > 0 && ends_[size_t(first_)] <= now) {
    first_ = (first_ + 1) % kMaxQueued;
    --queued_;
    OnBlockPlayed();
    return;
  }
  OnCardEvent(now);
}

}  // namespace pc
