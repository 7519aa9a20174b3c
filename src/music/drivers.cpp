#include "music/drivers.h"

#include <algorithm>
#include <span>

#include "music/detect.h"
#include "music/player.h"
#include "pc/dos.h"
#include "pc/dsp_ports.h"
#include "pc/gus_ports.h"
#include "pc/interrupts.h"
#include "pc/ports.h"
#include "pc/program.h"
#include "pc/soundcard.h"

namespace music {

namespace {

enum Kind { kSoundBlaster, kSoundBlasterPro, kGus, kKinds };

// What one card needs of its driver beyond the shared work.
struct CardSpec {
  OutputFormat format;
  bool (*answers)(uint16_t port);
  void (*start)(uint16_t port);        // after the card answered: ready to play
  void (*reset)(uint16_t port);        // at shutdown
  void (*acknowledge)(uint16_t port);  // in the handler
};

struct DriverState {
  bool initialised = false;
  uint16_t port = 0;
  uint8_t irq = 0;
  pc::Isr savedVector = nullptr;
  uint8_t savedMask = 0;     // the controller's mask before the line was opened
  uint8_t savedCascade = 0;  // the primary's mask, for a line on the secondary
  bool playing = false;
  std::array<uint8_t, kModuleMemoryBytes> memory{};
  Player player;
};

std::array<DriverState, kKinds> drivers;

void ResetDriver(DriverState& d) {
  d.player.Unload();
  d.player.SetVolume(kMaxVolume);
  d.initialised = false;
  d.port = 0;
  d.irq = 0;
  d.savedVector = nullptr;
  d.savedMask = d.savedCascade = 0;
  d.playing = false;
  d.memory.fill(0);
}

const bool registered = pc::AtPowerOn([] {
  for (DriverState& d : drivers) ResetDriver(d);
});

// The Sound Blaster's reset, writes and polls are the detection's.
using namespace pc::dsp;

// The DSP's time constant for a rate of output samples (both channels count on the Pro).
uint8_t TimeConstant(int samplesPerSecond) { return uint8_t(256 - 1'000'000 / samplesPerSecond); }

void SbStart(uint16_t port) {
  SbDspWrite(port, kSetTimeConstant);
  SbDspWrite(port, TimeConstant(22222));
  SbDspWrite(port, kSpeakerOn);
}
void SbProStart(uint16_t port) {
  SbDspWrite(port, kSetTimeConstant);
  SbDspWrite(port, TimeConstant(2 * 21739));
  pc::Out8(uint16_t(port + kMixerIndex), kMixerOutput);
  uint8_t output = pc::In8(uint16_t(port + kMixerData));
  pc::Out8(uint16_t(port + kMixerIndex), kMixerOutput);
  pc::Out8(uint16_t(port + kMixerData), uint8_t(output | kMixerStereo));
  SbDspWrite(port, kSpeakerOn);
}
void SbReset(uint16_t port) {
  SbDspWrite(port, kSpeakerOff);
  SbDspReset(port);
}
void SbAcknowledge(uint16_t port) { pc::In8(uint16_t(port + kReadStatus)); }

// Mix control: line in off, latches on, and the line out on (0x02 set turns it off).
constexpr uint8_t kGusLineOutOn = 0x09, kGusLineOutOff = 0x0B;
// Reset register: running, converters on, interrupts on.
constexpr uint8_t kGusRunning = 0x07;

void GusSelect(uint16_t port, uint8_t reg, uint8_t value) {
  pc::Out8(uint16_t(port + pc::gus::kRegisterSelect), reg);
  pc::Out8(uint16_t(port + pc::gus::kDataHigh), value);
}
void GusStart(uint16_t port) {
  GusSelect(port, pc::gus::kReset, kGusRunning);
  pc::Out8(uint16_t(port + pc::gus::kMixControl), kGusLineOutOn);
}
void GusReset(uint16_t port) {
  pc::Out8(uint16_t(port + pc::gus::kMixControl), kGusLineOutOff);
  GusSelect(port, pc::gus::kReset, 0);
}
// Reads the IRQ source until no voice has a wave or volume interrupt pending.
void GusAcknowledge(uint16_t port) {
  for (int voice = 0; voice <= 32; ++voice) {
    pc::Out8(uint16_t(port + pc::gus::kRegisterSelect), pc::gus::kIrqSource);
    if ((pc::In8(uint16_t(port + pc::gus::kDataHigh)) & 0xC0) == 0xC0) break;
  }
}

// Software mixers of the time played channels hard left and right and took the nearest
// sample; the GUS interpolates in hardware.
constexpr std::array<CardSpec, kKinds> kCards = {{
    {{22222, 1, false, 0}, SbDspReset, SbStart, SbReset, SbAcknowledge},
    {{21739, 2, false, 100}, SbDspReset, SbProStart, SbReset, SbAcknowledge},
    {{44100, 2, true, 100}, GusMemoryTest, GusStart, GusReset, GusAcknowledge},
}};

void EndOfInterrupt(uint8_t line) {
  if (line >= 8) pc::Out8(pc::kSecondaryPic, pc::kEndOfInterrupt);
  pc::Out8(pc::kPrimaryPic, pc::kEndOfInterrupt);
}

// The next tick to the card, or nothing once the song is over or stopped.
void FeedCard(Kind kind) {
  DriverState& d = drivers[kind];
  if (!d.playing) return;
  std::span<const int16_t> tick = d.player.Tick();
  if (tick.empty()) {
    d.playing = false;
    return;
  }
  if (pc::SoundCard* card = pc::InstalledCard()) card->Play(tick);
}

// The next block goes to the card before any port access: the clock stands still until
// then, so it follows the block that played out without a gap.
template <Kind K>
void CardInterrupt() {
  DriverState& d = drivers[K];
  FeedCard(K);
  kCards[K].acknowledge(d.port);
  EndOfInterrupt(d.irq);
}

constexpr std::array<pc::Isr, kKinds> kHandlers = {
    CardInterrupt<kSoundBlaster>, CardInterrupt<kSoundBlasterPro>, CardInterrupt<kGus>};

uint16_t Init(Kind kind, uint16_t port, uint8_t irq) {
  DriverState& d = drivers[kind];
  // Line 0 is the timer's, never a card's.
  if (d.initialised || irq == 0 || irq > 15 || !kCards[kind].answers(port)) return 0;
  bool wasEnabled = pc::InterruptsEnabled();
  pc::DisableInterrupts();
  d.port = port;
  d.irq = irq;
  uint8_t vector = pc::VectorOfLine(irq);
  d.savedVector = pc::GetVector(vector);
  pc::SetVector(vector, kHandlers[kind]);
  uint16_t maskPort = irq >= 8 ? pc::kSecondaryMask : pc::kPrimaryMask;
  d.savedMask = pc::In8(maskPort);
  pc::Out8(maskPort, uint8_t(d.savedMask & ~(1 << (irq & 7))));
  if (irq >= 8) {
    d.savedCascade = pc::In8(pc::kPrimaryMask);
    pc::Out8(pc::kPrimaryMask, uint8_t(d.savedCascade & ~(1 << 2)));
  }
  kCards[kind].start(port);
  d.initialised = true;
  if (wasEnabled) pc::EnableInterrupts();
  return kDriverVersion;
}

void StopPlayback(DriverState& d) {
  d.playing = false;
  d.player.Stop();
}

void Shutdown(Kind kind) {
  DriverState& d = drivers[kind];
  bool wasEnabled = pc::InterruptsEnabled();
  pc::DisableInterrupts();
  StopPlayback(d);
  kCards[kind].reset(d.port);
  pc::SetVector(pc::VectorOfLine(d.irq), d.savedVector);
  uint16_t maskPort = d.irq >= 8 ? pc::kSecondaryMask : pc::kPrimaryMask;
  uint8_t bit = uint8_t(1 << (d.irq & 7));
  pc::Out8(maskPort, uint8_t((pc::In8(maskPort) & ~bit) | (d.savedMask & bit)));
  if (d.irq >= 8)
    pc::Out8(pc::kPrimaryMask, uint8_t((pc::In8(pc::kPrimaryMask) & ~4) | (d.savedCascade & 4)));
  d.player.Unload();
  d.initialised = false;
  if (wasEnabled) pc::EnableInterrupts();
}

// Reads the whole file into the driver's memory; the file is closed before it returns.
uint16_t Load(Kind kind, const char* name) {
  DriverState& d = drivers[kind];
  StopPlayback(d);
  d.player.Unload();
  if (!name) return 0;
  uint16_t handle;
  if (pc::OpenFile(name, handle) != 0) return 0;
  uint32_t read = 0;
  uint16_t error = pc::ReadFile(handle, d.memory.data(), kModuleMemoryBytes, read);
  // One byte past the memory tells a file that does not fit.
  uint8_t beyond;
  uint32_t extra = 0;
  if (error == 0 && read == kModuleMemoryBytes) error = pc::ReadFile(handle, &beyond, 1, extra);
  pc::CloseFile(handle);
  if (error != 0 || extra != 0) return 0;
  return uint16_t(d.player.Load(std::span<const uint8_t>(d.memory.data(), read)));
}

uint16_t Play(Kind kind, bool loop) {
  DriverState& d = drivers[kind];
  if (!d.player.Loaded()) return 0;
  bool wasEnabled = pc::InterruptsEnabled();
  pc::DisableInterrupts();
  const OutputFormat& format = kCards[kind].format;
  d.playing = d.player.Start(format, loop);
  if (pc::SoundCard* card = pc::InstalledCard()) card->BeginPlayback(format.rate, format.channels);
  FeedCard(kind);
  if (wasEnabled) pc::EnableInterrupts();
  return d.playing ? 1 : 0;
}

uint16_t Entry(Kind kind, const DriverRegs& r) {
  DriverState& d = drivers[kind];
  if (!d.initialised && r.bx != DrvInit) return 0;
  switch (r.bx) {
    case DrvInit: return Init(kind, r.dx, uint8_t(r.cx));
    case DrvShutdown: Shutdown(kind); return 1;
    case DrvLoad: return Load(kind, r.name);
    case DrvPlay: return Play(kind, (r.ax & 0xFF) != 0);
    case DrvStop: StopPlayback(d); return 1;
    case DrvSetVolume: d.player.SetVolume(uint8_t(r.ax)); return 1;
    case DrvReadLevels:
      if (r.levels) std::copy(d.player.Levels().begin(), d.player.Levels().end(), r.levels);
      return 1;
    default: return 0;
  }
}

}  // namespace

uint16_t SoundBlasterDriver(const DriverRegs& regs) { return Entry(kSoundBlaster, regs); }
uint16_t SoundBlasterProDriver(const DriverRegs& regs) { return Entry(kSoundBlasterPro, regs); }
uint16_t GusDriver(const DriverRegs& regs) { return Entry(kGus, regs); }

}  // namespace music
