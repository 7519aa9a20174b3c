// Makes the desktop's pictures of talux from its own art.
//   talux_desktop_art icon ART_DIR OUT.png          the hen in its nest, 256 x 256
//   talux_desktop_art screenshot FRAME.png OUT.png  a recorded frame at the window's 4:3
#include <cstdio>
#include <string>
#include <vector>

#include "art_rules.h"
#include "desktop_art.h"
#include "pngio.h"

namespace {

// At factor 3 the stacked layers may span at most 85 pixels each way, since 3 x 85 = 255.
constexpr int kIconSize = 256, kIconFactor = 3;
// 1280 is 4 x 320, the whole multiple of the frame's width that ShownShape needs.
constexpr int kShotWidth = 1280, kShotHeight = 960;

int Fail(const std::string& what) {
  std::fprintf(stderr, "talux_desktop_art: %s\n", what.c_str());
  return 1;
}

// Prints the reason itself, so callers just return 1 without going through Fail.
bool Load(const std::string& path, assettools::IndexedImage& image) {
  std::string error;
  if (assettools::ReadIndexedPng(path, image, error)) return true;
  std::fprintf(stderr, "talux_desktop_art: %s %s\n", path.c_str(), error.c_str());
  return false;
}

uint8_t KeyOf(const std::string& file) {
  for (const auto& rule : assettools::kBlocks)
    if (file == rule.file) return rule.key;
  // A file with no rule gets key 0, so its pixels of index 0 turn transparent.
  return 0;
}

int MakeIcon(const std::string& artDir, const std::string& out) {
  // The hen at rest in her nest, where the credits scene draws the three of them.
  struct Placed {
    const char* file;
    int x, y;
  };
  // Listed back to front, as Stack draws later entries over earlier ones. Only relative positions
  // matter: Stack moves the smallest x and y to 0, so x 114 becomes 0 and 122 becomes 8.
  const Placed placed[] = {
      {"nest.png", 114, 34}, {"hen1.png", 122, 26}, {"nestfront.png", 132, 53}};
  // Sized up front because the layers keep pointers into this vector; growing it in the loop would
  // leave them dangling.
  std::vector<assettools::IndexedImage> images(std::size(placed));
  std::vector<desktopart::Layer> layers;
  for (size_t i = 0; i < images.size(); ++i) {
    if (!Load(artDir + "/" + placed[i].file, images[i])) return 1;
    layers.push_back({&images[i], KeyOf(placed[i].file), placed[i].x, placed[i].y});
  }
  desktopart::Picture icon;
  if (!desktopart::CentreSquare(desktopart::Stack(layers), kIconFactor, kIconSize, icon))
    return Fail("the hen in her nest does not fit the icon");
  if (!desktopart::WritePng(out, icon)) return Fail("cannot write " + out);
  return 0;
}

int MakeScreenshot(const std::string& framePath, const std::string& out) {
  assettools::IndexedImage frame;
  if (!Load(framePath, frame)) return 1;
  // Checked before ShownShape, which would read past the end of a row if the width did not divide
  // 1280.
  if (frame.width != 320 || frame.height != 200) return Fail(framePath + " is not a 320x200 frame");
  if (!desktopart::WritePng(out, desktopart::ShownShape(frame, kShotWidth, kShotHeight)))
    return Fail("cannot write " + out);
  return 0;
}

}  // namespace

// Exit status is 0 on success, 1 when loading or making a picture fails and 2 for wrong arguments.
// The count of 3 is the command and its two paths, without the program name.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "icon") return MakeIcon(args[1], args[2]);
  if (args.size() == 3 && args[0] == "screenshot") return MakeScreenshot(args[1], args[2]);
  std::fputs(
      "usage: talux_desktop_art icon ART_DIR OUT.png\n"
      "       talux_desktop_art screenshot FRAME.png OUT.png\n",
      stderr);
  return 2;
}
