#pragma once
// The player-driver interface: picks the driver for the card (detecting it when asked),
// initialises it, forwards the music's requests to it through one calling protocol, and
// hooks the program's exit so that the driver is always shut down. While no driver is
// active (CardKind 0) every request but MusicDriverInit does nothing.
#include <array>
#include <cstdint>
#include <string_view>

#include "music/player.h"
#include "pc/dos.h"

namespace music {

// The card kinds: the drivers' numbering, used by the detection and the interface.
inline constexpr uint16_t kNoCard = 0, kSoundBlasterCard = 1, kSoundBlasterProCard = 2,
                          kGusCard = 3;
// kNoCard (also: no active driver) or the kind of the active driver. Set by
// MusicDriverInit; kNoCard after any failure.
extern uint16_t CardKind;
// The last copy of the player's channel levels, written by MusicDriverReadLevels.
extern ChannelLevels LevelBuffer;

// Function codes of a driver call.
enum DriverCode : uint16_t {
  DrvInit = 0,        // dx port, cl IRQ line, ch DMA channel (GUS: a second line) -> 0x141 or 0
  DrvShutdown = 1,    // -> 1
  DrvLoad = 2,        // name: the zero-terminated file name -> the module's channels or 0
  DrvPlay = 3,        // al loop flag -> 1 when a module is loaded, else 0
  DrvStop = 4,        // -> 1
  DrvSetVolume = 5,   // al master volume, above 64 acts as 64 -> 1
  DrvReadLevels = 8,  // levels: 8 bytes to fill -> 1
};

// A driver's answer to DrvInit on success.
inline constexpr uint16_t kDriverVersion = 0x141;

// The registers of a driver call: the code in bx, the arguments in the others. A driver
// gets them read-only and hands back only ax, so every other register is preserved.
struct DriverRegs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  const char* name = nullptr;  // ds:dx
  uint8_t* levels = nullptr;   // es:di
};
// A driver's entry point; its result is ax. A driver not initialised ignores every code
// but DrvInit and answers 0.
using DriverEntryPoint = uint16_t (*)(const DriverRegs&);

// The active driver's entry, chosen by CardKind.
extern DriverEntryPoint DriverEntry;
// The drivers by card kind (index 0 unused). The interface calls what it finds here;
// tests may put their own drivers in.
extern std::array<DriverEntryPoint, 4> DriverTable;
// The exit procedure installed before ShutdownHook (null when there was none).
extern pc::ExitProc SavedExitProc;
// The module file name as the driver gets it: at most 127 characters and a zero.
extern std::array<char, 128> DriverNameBuffer;

// A length-prefixed string: one length byte, then the characters.
using ShortString = std::array<uint8_t, 256>;
// The string of text (at most 255 characters kept).
ShortString MakeShortString(std::string_view text);

// kind 0 detects the card and takes the port, line and DMA channel that the detection
// found; 1..3 use those given; more fails. The outcome is CardKind. Called once per run.
void MusicDriverInit(uint16_t kind, uint16_t port, uint8_t irq, uint8_t dma);
// Passes the low seven bits of the length byte's worth of characters to DrvLoad; a failed
// load is not reported.
void MusicDriverLoad(const ShortString& name);
// 0..63 are used; the driver takes 0..64.
void MusicDriverSetVolume(uint8_t volume);
// Non-zero loops the song.
void MusicDriverPlay(uint16_t loop);
// Refreshes LevelBuffer from the driver (zeros while no driver is active).
void MusicDriverReadLevels();
void MusicDriverStop();
// The exit procedure: puts SavedExitProc back, then shuts the driver down.
void ShutdownHook();

}  // namespace music
