// talux_module_render OUT.wav [sb|sbpro|gus]
// Plays the embedded module once through as the card would (default gus) and writes the
// audio as a 16-bit WAV, with its peak on standard output: for listening and measuring.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "music/module.h"
#include "music/player.h"

namespace {

// Writes the lowest byte first, as RIFF requires: 44100 in 4 bytes becomes 44 AC 00 00.
void Put(std::FILE* f, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(int(value >> (8 * i) & 0xFF), f);
}

}  // namespace

int main(int argc, char** argv) {
  struct Card {
    const char* name;
    music::OutputFormat format;
  } const cards[] = {{"sb", {22222, 1, false, 0}},
                     {"sbpro", {21739, 2, false, 100}},
                     {"gus", {44100, 2, true, 100}}};
  const Card* card = &cards[2];
  if (argc == 3) {
    card = nullptr;
    for (const Card& c : cards)
      if (std::strcmp(argv[2], c.name) == 0) card = &c;
  }
  // An unknown card name leaves card null and ends here too; with no name given, gus stands.
  if ((argc != 2 && argc != 3) || !card) {
    std::fprintf(stderr, "usage: talux_module_render OUT.wav [sb|sbpro|gus]\n");
    return 2;
  }
  music::Player player;
  std::vector<uint8_t> bytes(music::EmbeddedModule.begin(), music::EmbeddedModule.end());
  if (player.Load(bytes) == 0 || !player.Start(card->format, false)) {
    std::fprintf(stderr, "talux_module_render: libxmp does not play the module\n");
    return 1;
  }
  player.SetVolume(music::kMaxVolume);
  std::vector<int16_t> audio;
  int peak = 0;
  // An empty tick ends the song. Each tick is copied out before the next is requested.
  for (std::span<const int16_t> tick = player.Tick(); !tick.empty(); tick = player.Tick()) {
    // Widening to int first lets -32768 count as 32768, which 16 bits cannot hold.
    for (int16_t v : tick) peak = std::max(peak, std::abs(int(v)));
    audio.insert(audio.end(), tick.begin(), tick.end());
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const uint32_t channels = uint32_t(card->format.channels), rate = uint32_t(card->format.rate);
  const uint32_t dataBytes = uint32_t(audio.size() * 2);
  std::fputs("RIFF", out);
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36.
  Put(out, 36 + dataBytes, 4);
  std::fputs("WAVEfmt ", out);
  Put(out, 16, 4);
  Put(out, 1, 2);  // PCM
  Put(out, channels, 2);
  Put(out, rate, 4);
  // Bytes per second, then bytes per sample frame: gus gives 44100 * 2 * 2 = 176400 and 4.
  Put(out, rate * channels * 2, 4);
  Put(out, channels * 2, 2);
  Put(out, 16, 2);
  std::fputs("data", out);
  Put(out, dataBytes, 4);
  for (int16_t v : audio) Put(out, uint16_t(v), 2);
  // Closing flushes buffered output, so a full disk may show up only here.
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  // The vector counts samples across channels, so 88200 stereo samples at 44100 Hz last 1.0 s.
  std::printf("%s: %.1f s, peak %d of 32767\n", card->name, double(audio.size()) / channels / rate,
              peak);
  return 0;
}
