// The sample recipes. Every sample is scaled so that its largest magnitude is `peak`
// (of 127). One-shot samples start with a silent word, as ProTracker plays that word after
// the sample has ended, and fade out over their last samples. Looped samples are made of
// whole cycles of one period, so the loop joins without a click.
//   kick  rate HZ from HZ to HZ sweep MS decay MS drive X
//   snare rate HZ tone HZ tonedecay MS noisedecay MS noise X seed N
//   hat   rate HZ decay MS seed N
//   wave  cycle N harmonics A1 A2 ... [bright A1 A2 ...] [fm RATIO INDEX0 INDEX1]
//         [level0 X] [rate HZ decay MS]
// `rate` is the playback rate of the note the score plays the sample at (C-2: 8,287 Hz).
// A wave morphs from its bright timbre (and level0) at the start to its harmonics at the
// loop start, then repeats the last cycle; with `decay` a one-shot wave dies away.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "composer.h"

namespace composer {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Deterministic noise in -1..1.
struct Noise {
  uint32_t state;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return double(int32_t(state)) / 2147483648.0;
  }
};

double Ms(const Recipe& r, const std::string& key, double fallback) {
  return r.Get(key, fallback) / 1000.0;
}

std::vector<double> Kick(const Recipe& r, int length) {
  double rate = r.Get("rate", 8287), from = r.Get("from", 160), to = r.Get("to", 45);
  double sweep = Ms(r, "sweep", 18), decay = Ms(r, "decay", 60), drive = r.Get("drive", 1.0);
  std::vector<double> out(length);
  double phase = 0;
  for (int i = 0; i < length; ++i) {
    double t = i / rate;
    double f = to + (from - to) * std::exp(-t / sweep);
    out[i] = std::tanh(drive * std::sin(phase)) * std::exp(-t / decay);
    phase += 2 * kPi * f / rate;
  }
  return out;
}

std::vector<double> Snare(const Recipe& r, int length) {
  double rate = r.Get("rate", 11000), tone = r.Get("tone", 190);
  double toneDecay = Ms(r, "tonedecay", 25), noiseDecay = Ms(r, "noisedecay", 45);
  double noiseMix = r.Get("noise", 0.7);
  Noise noise{uint32_t(r.Get("seed", 1))};
  std::vector<double> out(length);
  double low = 0;
  for (int i = 0; i < length; ++i) {
    double t = i / rate;
    double n = noise.Next();
    low += 0.35 * (n - low);  // takes the fizz off the top
    out[i] = (1 - noiseMix) * std::sin(2 * kPi * tone * t) * std::exp(-t / toneDecay) +
             noiseMix * (0.6 * n + 0.4 * low) * std::exp(-t / noiseDecay);
  }
  return out;
}

std::vector<double> Hat(const Recipe& r, int length) {
  double rate = r.Get("rate", 16574), decay = Ms(r, "decay", 12);
  Noise noise{uint32_t(r.Get("seed", 7))};
  std::vector<double> out(length);
  double previous = 0;
  for (int i = 0; i < length; ++i) {
    double n = noise.Next();
    out[i] =
        (n - previous) * 0.5 * std::exp(-(i / rate) / decay);  // a first difference: highs only
    previous = n;
  }
  return out;
}

double Partials(const std::vector<double>& amps, double phase) {
  double v = 0;
  for (size_t k = 0; k < amps.size(); ++k) v += amps[k] * std::sin(double(k + 1) * phase);
  return v;
}

std::vector<double> Wave(const Recipe& r, int length, int loopStart, int loopLength) {
  int cycle = int(r.Get("cycle", 32));
  if (cycle < 2 || (loopLength && (length % cycle || loopStart % cycle || loopLength % cycle))) {
    throw std::runtime_error("a looped wave's length and loop are whole cycles");
  }
  auto find = [&](const char* key) {
    auto it = r.params.find(key);
    return it == r.params.end() ? std::vector<double>{} : it->second;
  };
  std::vector<double> steady = find("harmonics"), bright = find("bright");
  if (steady.empty()) steady = {1};
  if (bright.empty()) bright = steady;
  steady.resize(std::max(steady.size(), bright.size()));
  bright.resize(steady.size());
  bool fm = r.params.count("fm") != 0;
  double ratio = r.Get("fm", 1, 0), index0 = r.Get("fm", 0, 1), index1 = r.Get("fm", 0, 2);
  double level0 = r.Get("level0", 1), rate = r.Get("rate", 8287), decay = Ms(r, "decay", 0);
  // The morph runs to the loop's start, or over the whole of a one-shot.
  int morphEnd = loopLength ? loopStart : length;
  std::vector<double> out(length);
  for (int i = 0; i < length; ++i) {
    // A looped wave repeats its last whole cycle of the morph unchanged.
    int at = (loopLength && i >= loopStart) ? loopStart : i - i % cycle;
    double x = morphEnd > 0 ? std::min(1.0, double(at) / morphEnd) : 1.0;
    double w = 1 - std::exp(-4 * x);
    w /= 1 - std::exp(-4.0);
    double phase = 2 * kPi * (i % cycle) / cycle;
    double v;
    if (fm) {
      double index = index0 + (index1 - index0) * w;
      v = std::sin(phase + index * std::sin(ratio * phase));
    } else {
      std::vector<double> amps(steady.size());
      for (size_t k = 0; k < amps.size(); ++k) amps[k] = bright[k] + (steady[k] - bright[k]) * w;
      v = Partials(amps, phase);
    }
    double level = level0 + (1 - level0) * w;
    if (decay > 0) level *= std::exp(-(i / rate) / decay);
    out[i] = v * level;
  }
  return out;
}

}  // namespace

std::vector<int8_t> MakeSample(const Recipe& recipe, int length, int loopStart, int loopLength) {
  std::vector<double> wave;
  if (recipe.kind == "kick") {
    wave = Kick(recipe, length);
  } else if (recipe.kind == "snare") {
    wave = Snare(recipe, length);
  } else if (recipe.kind == "hat") {
    wave = Hat(recipe, length);
  } else if (recipe.kind == "wave") {
    wave = Wave(recipe, length, loopStart, loopLength);
  } else {
    throw std::runtime_error("unknown synth '" + recipe.kind + "'");
  }
  if (!loopLength) {
    // Silent first word, a short rise after it and a fade to silence at the end.
    int rise = std::min(8, length / 4), fade = std::min(48, length / 4);
    for (int i = 0; i < length; ++i) {
      double g = 1;
      if (i < 2)
        g = 0;
      else if (i < 2 + rise)
        g = double(i - 1) / (rise + 1);
      if (i >= length - fade) g *= double(length - 1 - i) / fade;
      wave[i] *= g;
    }
  }
  double largest = 0;
  for (double v : wave) largest = std::max(largest, std::fabs(v));
  double peak = std::clamp(recipe.Get("peak", 120), 1.0, 127.0);
  double scale = largest > 0 ? peak / largest : 0;
  std::vector<int8_t> out(length);
  for (int i = 0; i < length; ++i) out[i] = int8_t(std::lround(wave[i] * scale));
  return out;
}

void Synthesise(Song& song) {
  for (Slot& slot : song.slots) {
    if (slot.length)
      slot.data = MakeSample(slot.recipe, slot.length, slot.loopStart, slot.loopLength);
  }
}

}  // namespace composer
