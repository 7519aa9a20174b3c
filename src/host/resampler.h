#pragma once
// Resampling of interleaved 16-bit frames from one rate to another, times a correction
// that may change between blocks without a click: how the real-time sound reaches the
// device's rate and follows the drift between the virtual clock and the device's.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace host {

// Natively band-limited (libspeexdsp at its desktop quality: about 89 dB signal to error
// across the band, the limit of 16 bits), and at equal rates with no correction a plain copy
// of the input; in the browser, linear interpolation.
class Resampler {
 public:
  // Throws std::runtime_error when the resampler cannot be made.
  Resampler(int channels, int inRate, int outRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Output frames per input frame become outRate / inRate * correction (near 1; kept
  // within 0.9 to 1.1, in steps of ten millionths, followed within about 15 ppm). A return
  // to exactly 1 (the rates' own ratio, the cheapest) takes effect once the filter's phase
  // falls where it carries over whole, within a second and a half of output: no click. At
  // equal rates the copy then gives out what the filter held and the input after it; a
  // correction takes over from the copy once the filter has caught up with the input given
  // out, half its length later (about a millisecond), no frame lost or repeated.
  void SetCorrection(double correction);
  // The correction followed now, exactly.
  double Correction() const { return correction_; }
  // Resamples all of in (whole frames) and appends the result to out.
  void Process(std::span<const int16_t> in, std::vector<int16_t>& out);

 private:
  struct State;  // the implementation's own
  std::unique_ptr<State> state_;
  int channels_, inRate_, outRate_;
  double asked_ = 1, correction_ = 1;
};

}  // namespace host
