#pragma once
// The music's face towards the frame: at start-up the card detected, the module written to
// a temporary file and played looped; during the show the channel levels; at the end a
// fade-out, the stop and the file deleted. Without a card, or without the file, the show
// runs silent and every level reads 0.
#include <cstdint>
#include <string_view>

#include "music/player.h"

namespace music {

// The temporary module file, in the current directory.
inline constexpr std::string_view TempModuleName = "talux.mod";
// DOS handle of the temporary file while it is written.
extern uint16_t ModuleFile;
// The temporary file was created and written whole: the module is loaded and played.
extern bool MusicReady;

// Called once by the start-up, in text mode: detection, the console lines, the file, and
// looped play at volume 63. May wait for one key (when the file cannot be made).
void StartMusic();
// All 8 levels, each 0..64, channel c to element c; zeros while MusicReady is false.
void ReadChannelLevels(ChannelLevels& levels);
// Called once by the shutdown, in text mode: fades out over 64 steps of 20 ms, stops and
// deletes the file. A failed deletion ends the program with its DOS error number.
void StopMusic();
// For a program ended at once, before StopMusic could run: deletes the temporary file if
// it was made.
void RemoveModuleFile();

}  // namespace music
