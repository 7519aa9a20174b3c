// Makes the desktop's pictures of talux from its own art.
//   talux_desktop_art icons ART_DIR DRAWINGS OUT_DIR  the hen in her nest at each size the
//                                                     desktop asks for: OUT_DIR/talux-N.png
//   talux_desktop_art screenshot FRAME.png OUT.png  a recorded frame at the window's 4:3
#include <cstdio>
#include <string>
#include <vector>

#include "art_rules.h"
#include "desktop_art.h"
#include "pngio.h"

namespace {

constexpr int kIconSize = 256, kIconFactor = 3;
constexpr int kShotWidth = 1280, kShotHeight = 960;

int Fail(const std::string& what) {
  std::fprintf(stderr, "talux_desktop_art: %s\n", what.c_str());
  return 1;
}

bool Load(const std::string& path, assettools::IndexedImage& image) {
  std::string error;
  if (assettools::ReadIndexedPng(path, image, error)) return true;
  std::fprintf(stderr, "talux_desktop_art: %s %s\n", path.c_str(), error.c_str());
  return false;
}

uint8_t KeyOf(const std::string& file) {
  for (const auto& rule : assettools::kBlocks)
    if (file == rule.file) return rule.key;
  return 0;
}

bool HenInNest(const std::string& artDir, desktopart::Picture& icon) {
  // The hen at rest in her nest, where the credits scene draws the three of them.
  struct Placed {
    const char* file;
    int x, y;
  };
  const Placed placed[] = {
      {"nest.png", 114, 34}, {"hen1.png", 122, 26}, {"nestfront.png", 132, 53}};
  std::vector<assettools::IndexedImage> images(std::size(placed));
  std::vector<desktopart::Layer> layers;
  for (size_t i = 0; i < images.size(); ++i) {
    if (!Load(artDir + "/" + placed[i].file, images[i])) return 1;
    layers.push_back({&images[i], KeyOf(placed[i].file), placed[i].x, placed[i].y});
  }
  if (desktopart::CentreSquare(desktopart::Stack(layers), kIconFactor, kIconSize, icon))
    return true;
  Fail("the hen in her nest does not fit the icon");
  return false;
}

// The small sizes drawn for their size (the hen big, the nest a plain bowl): 16, 24 and 32,
// and 48 and 64 as those of 24 and 32 with each pixel doubled; the large ones from the
// art, 256 as the pictures three times over, 128 half of that.
bool Drawing(const std::string& drawings, int size, desktopart::Picture& drawn) {
  std::string path = drawings + "/talux-" + std::to_string(size) + ".txt", error;
  if (!desktopart::ReadDrawing(path, drawn, error))
    Fail(path + " " + error);
  else if (drawn.width != size)
    Fail(path + " is not " + std::to_string(size) + " pixels");
  else
    return true;
  return false;
}

int MakeIcons(const std::string& artDir, const std::string& drawings, const std::string& outDir) {
  std::vector<std::pair<int, desktopart::Picture>> icons;
  for (int size : {16, 24, 32}) {
    desktopart::Picture drawn;
    if (!Drawing(drawings, size, drawn)) return 1;
    icons.emplace_back(size, drawn);
    if (size != 16) {
      desktopart::Picture doubled;
      desktopart::CentreSquare(drawn, 2, 2 * size, doubled);
      icons.emplace_back(2 * size, doubled);
    }
  }
  desktopart::Picture large;
  if (!HenInNest(artDir, large)) return 1;
  icons.emplace_back(128, desktopart::Halve(large));
  icons.emplace_back(256, large);
  for (const auto& [size, picture] : icons) {
    std::string out = outDir + "/talux-" + std::to_string(size) + ".png";
    if (!desktopart::WritePng(out, picture)) return Fail("cannot write " + out);
  }
  return 0;
}

int MakeScreenshot(const std::string& framePath, const std::string& out) {
  assettools::IndexedImage frame;
  if (!Load(framePath, frame)) return 1;
  if (frame.width != 320 || frame.height != 200) return Fail(framePath + " is not a 320x200 frame");
  if (!desktopart::WritePng(out, desktopart::ShownShape(frame, kShotWidth, kShotHeight)))
    return Fail("cannot write " + out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "icons") return MakeIcons(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "screenshot") return MakeScreenshot(args[1], args[2]);
  std::fputs(
      "usage: talux_desktop_art icons ART_DIR DRAWINGS OUT_DIR\n"
      "       talux_desktop_art screenshot FRAME.png OUT.png\n",
      stderr);
  return 2;
}
