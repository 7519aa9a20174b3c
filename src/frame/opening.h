#pragma once
// The opening, scenes 1 to 6: banner, nest, eggs and hen built up on the background page
// (page 2), moving parts drawn on the work page (page 1), then the palette's drift to its
// tint. Each returns true when one of its key tests found a key waiting.
namespace frame {

// 130 frames of the banner swinging to rest at (35, 99), a 1 s pause, the banner stamped.
bool LogoDrop();
// 104 frames of the nest swinging down to (114, 73), a 2 s pause, the nest stamped.
bool NestSwing();
// Three throws, each broken egg stamped at its exact target; no key test after the third.
bool EggThrows();
// The hen's descent (104 frames), flapping (30) and shaking (30, 200 ms apart), then
// stamped into the nest, a 2 s pause.
bool HenLanding();
// The three broken eggs removed from the picture and slid off the bottom edge; no key test.
bool EggSlide();
// Keeps StartupPalette in SavedPalette, waits 1 s, builds TintPalette and moves
// StartupPalette towards it one unit a step, 61 steps of four retraces.
bool PaletteTint();

}  // namespace frame
