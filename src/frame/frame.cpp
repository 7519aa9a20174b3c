/*
 * Plays the show: scenes run in order until one reports a key, and Shutdown ends the program
 * either way. Scenes share four palette buffers, reset at power-on before Startup scales the
 * working one. PresentFrame shows page 1, then refills it from page 2.
 */
#include "frame/frame.h"

#include "assets/assets.h"
#include "effects/floor.h"
#include "gfx/graphics.h"
#include "music/music.h"
#include "pc/dos.h"
#include "pc/program.h"
#include "pc/random.h"

namespace frame {

using namespace gfx;

Palette StartupPalette{};
Palette SavedPalette{};
Palette TintPalette{};
Palette ScratchPalette{};

namespace {
const bool registered = pc::AtPowerOn([] {
  pc::SetSceneLabel("Startup");
  StartupPalette = assets::kStartupPaletteData;
  SavedPalette = {};
  TintPalette = {};
  ScratchPalette = {};
});
}  // namespace

void Startup() {
  pc::SetBreakFlag(false);
  music::StartMusic();
  assets::Font8x16 = assets::kFont8x16Data.data();
  pc::Randomize();
  InitGraphics(2);
  SetActivePage(0);
  SetColor(0);
  FillRect(0, 0, 319, 199);
  effects::ClearPages();
  SetActivePage(0);
  // Scales in place to the DAC's 6 bits, 255 becoming 63; repeating this without the power-on
  // reload would darken the colours again.
  for (uint8_t& component : StartupPalette) component = uint8_t(component >> 2);
  WritePalette(StartupPalette);
  assets::PrepareImages();
}

void PresentFrame() {
  WaitRetrace();
  CopyPage(1, 0);
  CopyPage(2, 1);
}

bool RunSequence(std::span<const Scene> scenes) {
  for (const Scene& scene : scenes) {
    pc::SetSceneLabel(scene.name);
    if (scene.run()) {
      SwitchOffEnding();
      return true;
    }
  }
  return false;
}

void SwitchOffEnding() {
  pc::SetSceneLabel("SwitchOffEnding");
  // The ending works on what is on display, since an aborted scene may leave page 1 different.
  CopyPage(0, 1);
  SetActivePage(1);
  SetDacEntry(255, 63, 63, 63);
  SetDacEntry(0, 0, 0, 0);
  // At i = 1 rows 0 and 199 turn black and rows 1 and 198 white; after i = 99 only rows 99 and 100
  // are white.
  for (int16_t i = 1; i <= 99; ++i) {
    SetColor(0);
    DrawLine(0, int16_t(i - 1), 319, int16_t(i - 1));
    DrawLine(0, int16_t(200 - i), 319, int16_t(200 - i));
    SetColor(255);
    DrawLine(0, i, 319, i);
    DrawLine(0, int16_t(199 - i), 319, int16_t(199 - i));
    WaitRetrace();
    CopyPage(1, 0);
  }
  SetColor(0);
  // The last step blacks columns 159 and 160, where the two ends meet.
  for (int16_t i = 1; i <= 160; ++i) {
    DrawLine(int16_t(i - 1), 90, int16_t(i - 1), 110);
    DrawLine(int16_t(320 - i), 90, int16_t(320 - i), 110);
    WaitRetrace();
    CopyPage(1, 0);
  }
}

void Shutdown() {
  pc::SetSceneLabel("Shutdown");
  CloseGraphics();
  music::StopMusic();
  for (std::string_view line : EndMessage) pc::WriteLine(line);
  pc::Halt(0);
}

void AfterForcedEnd() { music::RemoveModuleFile(); }

void IntroMain() {
  Startup();
  RunSequence(SceneSequence());
  Shutdown();
}

}  // namespace frame
