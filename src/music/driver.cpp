/*
 * Routes the music calls to the driver of the chosen card through one entry point, with a function
 * code in bx and arguments in the other registers. MusicDriverInit must succeed first: CardKind
 * stays kNoCard otherwise, and the other music calls then do nothing but clear the levels. A
 * successful start also hooks the exit chain, so the driver is shut down when the program ends.
 */
#include "music/driver.h"

#include <algorithm>

#include "music/detect.h"
#include "music/drivers.h"
#include "pc/program.h"

namespace music {

uint16_t CardKind = kNoCard;
ChannelLevels LevelBuffer{};
DriverEntryPoint DriverEntry = nullptr;
std::array<DriverEntryPoint, 4> DriverTable{};
pc::ExitProc SavedExitProc = nullptr;
std::array<char, 128> DriverNameBuffer{};

namespace {

constexpr std::array<DriverEntryPoint, 4> kDrivers = {nullptr, SoundBlasterDriver,
                                                      SoundBlasterProDriver, GusDriver};

const bool registered = pc::AtPowerOn([] {
  CardKind = kNoCard;
  LevelBuffer = {};
  DriverEntry = nullptr;
  DriverTable = kDrivers;
  SavedExitProc = nullptr;
  DriverNameBuffer = {};
});

uint16_t Call(DriverCode code, DriverRegs regs = {}) {
  regs.bx = code;
  return DriverEntry ? DriverEntry(regs) : 0;
}

}  // namespace

ShortString MakeShortString(std::string_view text) {
  ShortString s{};
  // The length must fit the single byte in front, so longer text is cut at 255.
  size_t n = std::min<size_t>(text.size(), 255);
  s[0] = uint8_t(n);
  std::copy_n(text.begin(), n, s.begin() + 1);
  return s;
}

void MusicDriverInit(uint16_t kind, uint16_t port, uint8_t irq, uint8_t dma) {
  if (kind == kNoCard) {
    DetectResult found = DetectSoundCard();
    kind = found.kind;
    port = found.port;
    irq = found.irq;
    dma = found.dma;
    if (kind == kNoCard) kind = kGusCard + 1;  // nothing usable: fails below like an unknown kind
  }
  if (kind > kGusCard) {
    CardKind = kNoCard;
    return;
  }
  CardKind = kind;
  DriverEntry = DriverTable[kind];
  DriverRegs regs;
  regs.dx = port;
  // Line in the low byte, DMA channel in the high one: irq 7 and dma 1 give 0x0107.
  regs.cx = uint16_t(irq | dma << 8);
  if (Call(DrvInit, regs) == 0) {
    CardKind = kNoCard;
    return;
  }
  // Hooked only after the driver accepted the card, so a failed start leaves the exit chain
  // untouched.
  SavedExitProc = pc::GetExitProc();
  pc::SetExitProc(ShutdownHook);
}

void MusicDriverLoad(const ShortString& name) {
  if (CardKind == kNoCard) return;
  // Seven bits cap the length at 127, leaving room for the terminator in the 128-byte buffer.
  size_t length = name[0] & 0x7F;
  std::copy_n(name.begin() + 1, length, DriverNameBuffer.begin());
  DriverNameBuffer[length] = '\0';
  DriverRegs regs;
  regs.name = DriverNameBuffer.data();
  Call(DrvLoad, regs);
}

void MusicDriverSetVolume(uint8_t volume) {
  if (CardKind == kNoCard) return;
  DriverRegs regs;
  regs.ax = volume;
  Call(DrvSetVolume, regs);
}

void MusicDriverPlay(uint16_t loop) {
  if (CardKind == kNoCard) return;
  DriverRegs regs;
  regs.ax = loop;
  Call(DrvPlay, regs);
}

void MusicDriverReadLevels() {
  if (CardKind == kNoCard) {
    LevelBuffer = {};
    return;
  }
  DriverRegs regs;
  regs.levels = LevelBuffer.data();
  Call(DrvReadLevels, regs);
}

void MusicDriverStop() {
  if (CardKind != kNoCard) Call(DrvStop);
}

void ShutdownHook() {
  // The earlier exit procedure goes back first, so the chain continues with it.
  pc::SetExitProc(SavedExitProc);
  Call(DrvShutdown);
}

}  // namespace music
