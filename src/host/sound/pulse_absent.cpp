// No sound server to write to (Windows): SDL's output plays.
#include "host/sound/pulse_output.h"

namespace host {

bool PulseOutput::Wanted() { return false; }
bool PulseOutput::Answers() { return false; }
bool PulseOutput::Open(int, int, size_t, size_t) { return false; }
void PulseOutput::Close() {}
bool PulseOutput::Update(SoundRing&) { return false; }
size_t PulseOutput::Queued() const { return 0; }
bool PulseOutput::Hand(SoundRing&) { return false; }
bool PulseOutput::Cork(bool) { return false; }

}  // namespace host
