// Puts PNG pictures into one Windows icon file, each as an image of its own size (icons
// hold PNG images since Windows Vista).
//   talux_windows_icon OUT.ico IN.png...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t BigEndian(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "talux_windows_icon: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: talux_windows_icon OUT.ico IN.png...\n", stderr);
    return 2;
  }
  std::vector<std::vector<uint8_t>> images;
  std::vector<std::vector<uint8_t>> entries;
  const size_t count = size_t(argc - 2);
  uint32_t offset = uint32_t(6 + 16 * count);
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // The signature, then the header chunk: its width and height, its bit depth.
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 33 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()))
      return Fail(std::string(argv[i]) + " is not a PNG");
    uint32_t width = BigEndian(png, 16), height = BigEndian(png, 20);
    if (width == 0 || width > 256 || height == 0 || height > 256)
      return Fail(std::string(argv[i]) + " is not between 1 and 256 pixels square");
    std::vector<uint8_t> entry;
    Put(entry, width % 256, 1);  // 0 stands for 256
    Put(entry, height % 256, 1);
    Put(entry, 0, 1);  // no palette
    Put(entry, 0, 1);
    Put(entry, 1, 2);   // planes
    Put(entry, 32, 2);  // bits a pixel
    Put(entry, uint32_t(png.size()), 4);
    Put(entry, offset, 4);
    offset += uint32_t(png.size());
    entries.push_back(entry);
    images.push_back(std::move(png));
  }
  std::vector<uint8_t> icon;
  Put(icon, 0, 2);
  Put(icon, 1, 2);  // an icon, not a cursor
  Put(icon, uint32_t(count), 2);
  for (const auto& e : entries) icon.insert(icon.end(), e.begin(), e.end());
  for (const auto& png : images) icon.insert(icon.end(), png.begin(), png.end());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(icon.data()), std::streamsize(icon.size()));
  out.close();
  if (!out) return Fail(std::string("cannot write ") + argv[1]);
  return 0;
}
