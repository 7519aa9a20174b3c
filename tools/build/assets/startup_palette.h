#pragma once
// The start-up palette built entry by entry from its layout: 8-bit components, 768 bytes.
#include "pngio.h"

namespace assettools {

Rgb BuildStartupPalette();

// What the opening's palette tint does with a palette once divided by 4: how many entries
// it recolours, and how many of those have a value limited to 63.
struct TintFigures {
  int recoloured = 0;
  int limited = 0;
};
TintFigures CountTint(const Rgb& palette8);

}  // namespace assettools
