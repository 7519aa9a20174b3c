// The page's resampler (speexdsp as compiled for the browser) passes tones as cleanly as
// the native one: at least 80 dB signal to error from 1 to 15 kHz, from the cards' rates to
// the browsers' own and to their own with a drift correction. Run by node.
#include <cstdio>

#include "testkit/signal_to_error.h"

int main() {
  struct Case {
    int inRate, outRate;
    double correction;
  };
  const Case cases[] = {{44100, 44100, 1.003}, {44100, 48000, 1.002}, {22050, 48000, 0.997}};
  const double tones[] = {1000, 5000, 10000, 15000};
  int failed = 0;
  for (const Case& c : cases) {
    for (double f : tones) {
      if (2 * f >= c.inRate) continue;  // beyond the card's band
      const double snr = testkit::SignalToError(f, c.inRate, c.outRate, c.correction);
      std::printf("%5.0f Hz, %d to %d Hz x%.3f: %.1f dB\n", f, c.inRate, c.outRate, c.correction,
                  snr);
      if (snr < 80) ++failed;
    }
  }
  std::printf(failed ? "FAIL: %d tones below 80 dB\n" : "ok\n", failed);
  return failed ? 1 : 0;
}
