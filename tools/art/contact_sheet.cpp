// The contact sheet: every block, both fonts and the palette enlarged on one PNG, with the
// opening's picture and the credits' nest composed at the scenes' offsets.
//   talux_contact_sheet ART_DIR OUT.png
// Transparent pixels of a block shown alone are a grey checker; in the scenes, black.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "art_rules.h"
#include "pngio.h"
#include "startup_palette.h"

namespace {

using namespace assettools;

struct Sheet {
  IndexedImage image;
  Sheet(int w, int h, uint8_t background) {
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w * h), background);
  }
  void Put(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height)
      image.pixels[size_t(y * image.width + x)] = c;
  }
  void Fill(int x, int y, int w, int h, uint8_t c) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) Put(x + i, y + j, c);
  }
  // A block enlarged by s; key pixels as checker (alone) or skipped (composed).
  void Block(const IndexedImage& b, uint8_t key, int x, int y, int s, bool checker) {
    for (int j = 0; j < b.height; ++j)
      for (int i = 0; i < b.width; ++i) {
        const uint8_t p = b.At(i, j);
        if (p == key && !checker) continue;
        const uint8_t c = p != key ? p : ((i / 2 + j / 2) % 2 ? 243 : 244);
        Fill(x + i * s, y + j * s, s, s, c);
      }
  }
};

// A 320-wide picture drawn at scene offsets, then enlarged onto the sheet.
struct Scene {
  int w, h;
  std::vector<uint8_t> px;
  Scene(int width, int height) : w(width), h(height), px(size_t(w * h), 0) {}
  void Draw(const IndexedImage& b, uint8_t key, int x, int y) {
    for (int j = 0; j < b.height; ++j)
      for (int i = 0; i < b.width; ++i) {
        const int sx = x + i, sy = y + j;
        const uint8_t p = b.At(i, j);
        if (p != key && sx >= 0 && sy >= 0 && sx < w && sy < h) px[size_t(sy * w + sx)] = p;
      }
  }
  void Show(Sheet& sheet, int x, int y, int s) const {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) sheet.Fill(x + i * s, y + j * s, s, s, px[size_t(j * w + i)]);
  }
};

bool Load(const std::string& path, IndexedImage& image) {
  std::string error;
  if (ReadIndexedPng(path, image, error)) return true;
  std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ART_DIR OUT.png\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  IndexedImage b[7], bigFont;
  for (int i = 0; i < 7; ++i)
    if (!Load(dir + "/" + kBlocks[size_t(i)].file, b[i])) return 1;
  if (!Load(dir + "/" + kBigFontFile, bigFont)) return 1;
  std::ifstream fontFile(dir + "/font8x16.txt");
  std::stringstream fontText;
  fontText << fontFile.rdbuf();
  FontBytes font{};
  for (const std::string& p : ParseFontGrid(fontText.str(), font))
    std::fprintf(stderr, "font8x16.txt: %s\n", p.c_str());

  enum { Banner, Nest, Front, Egg, Broken, Hen1, Hen2 };
  auto key = [](int i) { return kBlocks[size_t(i)].key; };
  Sheet sheet(1640, 1480, 242);

  // The opening's picture once the hen has landed.
  Scene opening(320, 200);
  opening.Draw(b[Banner], key(Banner), 35, 99);
  opening.Draw(b[Nest], key(Nest), 114, 73);
  for (auto [x, y] : {std::pair{240, 140}, {160, 20}, {20, 60}})
    opening.Draw(b[Broken], key(Broken), x, y);
  opening.Draw(b[Egg], key(Egg), 276, 40);
  opening.Draw(b[Hen1], key(Hen1), 122, 57);
  opening.Draw(b[Front], key(Front), 132, 92);
  opening.Show(sheet, 20, 20, 3);

  // The credits' upper half with the hen risen as far as she goes, wings spread.
  Scene credits(320, 100);
  credits.Draw(b[Banner], key(Banner), 35, 60);
  credits.Draw(b[Nest], key(Nest), 114, 34);
  credits.Draw(b[Hen2], key(Hen2), 122, 10);
  credits.Draw(b[Front], key(Front), 132, 53);
  credits.Show(sheet, 1000, 20, 2);

  // The blocks alone.
  sheet.Block(b[Banner], key(Banner), 20, 640, 4, true);
  int x = 20;
  for (int i : {Nest, Front, Hen1, Hen2}) {
    sheet.Block(b[i], key(i), x, 790, 4, true);
    x += b[i].width * 4 + 20;
  }
  sheet.Block(b[Egg], key(Egg), x, 790, 6, true);
  sheet.Block(b[Broken], key(Broken), x + 120, 790, 6, true);
  // The big font as the text renderer shows it: on black, letters 18 pixels apart.
  sheet.Fill(20, 1010, 442 * 3, 70, 0);
  sheet.Block(bigFont, 15, 20, 1012, 3, false);

  // The 8x16 font, 32 glyphs a row, and the palette, 16 entries a row.
  for (int code = 0; code < 256; ++code) {
    const int gx = 20 + (code % 32) * 9 * 3, gy = 1090 + (code / 32) * 17 * 3 / 2;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 8; ++c)
        sheet.Fill(gx + c * 3, gy + r * 3 / 2, 3, 2,
                   (font[size_t(16 * code + r)] & (0x80 >> c)) ? 31 : 251);
  }
  for (int e = 0; e < 256; ++e)
    sheet.Fill(1000 + (e % 16) * 24, 1090 + (e / 16) * 24, 22, 22, uint8_t(e));

  sheet.image.palette = BuildStartupPalette();
  sheet.image.paletteSize = 256;
  if (!WriteIndexedPng(argv[2], sheet.image)) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
