// The palette builder: writes the start-up palette, built from its layout, as C++.
//   talux_palette_builder OUT.cpp
// Refuses (status 1) when the palette does not give the opening's tint its figures.
#include <cstdio>

#include "emit.h"
#include "startup_palette.h"

int main(int argc, char** argv) {
  using namespace assettools;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.cpp\n", argv[0]);
    return 2;
  }
  const Rgb palette = BuildStartupPalette();
  const TintFigures tint = CountTint(palette);
  if (tint.recoloured != 215 || tint.limited != 17) {
    std::fprintf(stderr,
                 "start-up palette: the tint recolours %d entries (%d limited to 63), "
                 "must be 215 (17)\n",
                 tint.recoloured, tint.limited);
    return 1;
  }
  std::FILE* f = BeginSource(argv[1], "the start-up palette's layout", "assets/assets.h");
  if (!f) return std::fprintf(stderr, "%s: cannot be written\n", argv[1]), 1;
  EmitBytes(f, "kStartupPaletteData", "768", palette);
  return EndSource(f) ? 0 : (std::fprintf(stderr, "%s: write failed\n", argv[1]), 1);
}
