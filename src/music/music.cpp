#include "music/music.h"

#include "music/driver.h"
#include "music/module.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/program.h"

namespace music {

uint16_t ModuleFile = 0;
bool MusicReady = false;

namespace {

const bool registered = pc::AtPowerOn([] {
  ModuleFile = 0;
  MusicReady = false;
});

constexpr uint8_t kStartVolume = 63;
constexpr uint16_t kFadeStepMs = 20;

// Makes the file and writes the whole module. A file of that name that was there before
// (the user's, or another copy of the program playing in the same folder) is never
// touched: the name is taken only if it is free. A write cut short (a full disk) counts as
// a failed creation, and the partial file is removed.
bool WriteModuleFile() {
  if (pc::CreateNewFile(TempModuleName, ModuleFile) != 0) return false;
  uint32_t written = 0;
  uint16_t error = pc::WriteFile(ModuleFile, EmbeddedModule.data(), EmbeddedModule.size(), written);
  bool closed = pc::CloseFile(ModuleFile) == 0;
  if (error == 0 && written == EmbeddedModule.size() && closed) return true;
  pc::DeleteFile(TempModuleName);
  return false;
}

}  // namespace

void StartMusic() {
  MusicDriverInit(0, 0, 0, 0);
  if (CardKind == kNoCard) {
    pc::WriteLine("No sound card detected.");
    return;
  }
  pc::WriteLine("Sound card detected successfully.");
  MusicReady = WriteModuleFile();
  if (!MusicReady) {
    pc::WriteLine("");
    pc::WriteLine("Error creating temporary file !");
    pc::WriteLine("Try run this intro on non-readonly drive.");
    pc::WriteLine("Intro will continue, but only without sound.");
    pc::WriteLine("");
    pc::WriteLine("Press any key.");
    pc::ReadKey();
    return;
  }
  MusicDriverLoad(MakeShortString(TempModuleName));
  MusicDriverSetVolume(kStartVolume);
  MusicDriverPlay(1);
}

void ReadChannelLevels(ChannelLevels& levels) {
  if (!MusicReady) {
    levels = {};
    return;
  }
  MusicDriverReadLevels();
  levels = LevelBuffer;
}

void StopMusic() {
  if (CardKind == kNoCard || !MusicReady) return;
  for (int volume = kStartVolume; volume >= 0; --volume) {
    pc::Delay(kFadeStepMs);
    MusicDriverSetVolume(uint8_t(volume));
  }
  MusicDriverStop();
  if (uint16_t error = pc::DeleteFile(TempModuleName)) pc::RunError(error);
}

void RemoveModuleFile() {
  if (MusicReady) pc::DeleteFile(TempModuleName);
}

}  // namespace music
