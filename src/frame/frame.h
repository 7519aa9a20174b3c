#pragma once
// The program: start-up, the scene sequence with its key rule, the switch-off ending,
// shutdown and the end message. Page 1 is the work page, page 2 the background.
#include <array>
#include <span>
#include <string_view>

#include "gfx/palette.h"

namespace frame {

// The frame's palette buffers, shared by the scenes. StartupPalette is the working
// palette: embedded with 8-bit components, divided by 4 at start-up.
extern gfx::Palette StartupPalette;
extern gfx::Palette SavedPalette;
extern gfx::Palette TintPalette;
extern gfx::Palette ScratchPalette;

// A scene returns true (aborted) when one of its key tests found a key waiting.
struct Scene {
  const char* name;
  bool (*run)();
};

// The thirteen scenes in the order they play.
std::span<const Scene> SceneSequence();

inline constexpr std::array<std::string_view, 3> EndMessage = {
    "TALUX - the first 64 kB intro by DEMO TEAM, 1995",
    "This is the first bugfix version (and I hope it is last too :)",
    "Visit the DEMO TEAM home page: http://demoteam.example.org/!",
};

// The whole program, from start-up to exit status 0.
void IntroMain();
// What the program's own shutdown would have cleaned up, for a program ended at once
// through its exit sequence (the music's temporary file); on the machine, after the run.
void AfterForcedEnd();
// Start-up, from the break flag to the prepared palette and images.
void Startup();
// Runs scenes in order until one is aborted; then the switch-off ending. Returns whether
// the show was ended by a key.
bool RunSequence(std::span<const Scene> scenes);
// WaitRetrace, CopyPage(1, 0), CopyPage(2, 1): the usual end of a scene frame.
void PresentFrame();
// White edges close in from top and bottom, then the line left is wiped from both ends.
void SwitchOffEnding();
// Text mode, the music stopped, the end message, exit status 0. Does not return.
[[noreturn]] void Shutdown();

}  // namespace frame
