// The asset compiler: checks the art files against their rules and turns them into C++.
//   talux_asset_compiler images ART_DIR OUT.cpp    the seven blocks and the big font sheet
//   talux_asset_compiler font FONT.txt OUT.cpp     the 8x16 font's text grid
//   talux_asset_compiler credits CREDITS.txt OUT.cpp
// Any broken rule: one line per fault on standard error, "file: rule: detail", status 1.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "art_rules.h"
#include "emit.h"
#include "startup_palette.h"

namespace {

using namespace assettools;

// True means no problems, which lets callers chain checks with && and ||.
bool Report(const std::string& file, const std::vector<std::string>& problems) {
  for (const std::string& p : problems) std::fprintf(stderr, "%s: %s\n", file.c_str(), p.c_str());
  return problems.empty();
}

// Binary mode hands the bytes over unchanged; the parsers strip a trailing '\r' themselves.
bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

bool Load(const std::string& path, IndexedImage& image) {
  std::string error;
  if (ReadIndexedPng(path, image, error)) return true;
  std::fprintf(stderr, "%s: file: %s\n", path.c_str(), error.c_str());
  return false;
}

// Loads and checks all the pictures before opening the output, so broken art leaves an existing
// output file untouched.
int Images(const std::string& dir, const std::string& out) {
  const Rgb startup = BuildStartupPalette();
  std::vector<IndexedImage> blocks(kBlocks.size());
  bool ok = true;
  for (size_t i = 0; i < kBlocks.size(); ++i) {
    const std::string path = dir + "/" + kBlocks[i].file;
    // ok stands last on purpose: placed first, a single failure would short-circuit the rest and
    // later pictures would go unchecked. CheckBlock() runs only on a picture that loaded.
    ok = Load(path, blocks[i]) && Report(path, CheckBlock(kBlocks[i], blocks[i], startup)) && ok;
  }
  IndexedImage font;
  const std::string fontPath = dir + "/" + kBigFontFile;
  ok = Load(fontPath, font) && Report(fontPath, CheckBigFont(font, startup)) && ok;
  if (!ok) return 1;
  std::FILE* f = BeginSource(out, "the image blocks and the big font sheet", "assets/assets.h");
  if (!f) return std::fprintf(stderr, "%s: cannot be written\n", out.c_str()), 1;
  for (size_t i = 0; i < kBlocks.size(); ++i) {
    // Written as a product, such as "251 * 33", so the generated array type shows the picture's
    // dimensions.
    const std::string size =
        std::to_string(kBlocks[i].width) + " * " + std::to_string(kBlocks[i].height);
    EmitBytes(f, kBlocks[i].symbol, size.c_str(), blocks[i].pixels);
  }
  // The size is given by name here, so the included header has to provide both constants to the
  // generated code.
  EmitBytes(f, "kBigFontData", "kBigFontWidth * kBigFontHeight", font.pixels);
  return EndSource(f) ? 0 : (std::fprintf(stderr, "%s: write failed\n", out.c_str()), 1);
}

int Font(const std::string& path, const std::string& out) {
  std::string text;
  if (!ReadText(path, text)) return std::fprintf(stderr, "%s: cannot be read\n", path.c_str()), 1;
  FontBytes font;
  // The order matters: row checks run only on a grid that parsed cleanly, otherwise glyphs never
  // filled in would be reported as blank.
  if (!Report(path, ParseFontGrid(text, font)) || !Report(path, CheckFontRows(font))) return 1;
  std::FILE* f = BeginSource(out, "the 8x16 font's text grid", "assets/assets.h");
  if (!f) return std::fprintf(stderr, "%s: cannot be written\n", out.c_str()), 1;
  // Must equal the size of FontBytes, 256 glyphs of 16 bytes.
  EmitBytes(f, "kFont8x16Data", "4096", font);
  return EndSource(f) ? 0 : (std::fprintf(stderr, "%s: write failed\n", out.c_str()), 1);
}

int Credits(const std::string& path, const std::string& out) {
  std::string text;
  if (!ReadText(path, text)) return std::fprintf(stderr, "%s: cannot be read\n", path.c_str()), 1;
  CreditText lines;
  // CheckCredits() waits for a clean parse, because slots left at zero would be taken for text.
  if (!Report(path, ParseCredits(text, lines)) || !Report(path, CheckCredits(lines))) return 1;
  std::FILE* f = BeginSource(out, "the credits text", "assets/credits.h");
  if (!f) return std::fprintf(stderr, "%s: cannot be written\n", out.c_str()), 1;
  std::fprintf(f, "const std::array<CreditLine, kCreditLineCount> CreditLines = {{\n");
  for (const auto& line : lines) {
    // Each entry starts with its length, 30, followed by the 30 character codes, so a CreditLine
    // takes 31 numbers.
    std::fprintf(f, "    {%d", kCreditLineLength);
    for (uint8_t c : line) std::fprintf(f, ", %u", unsigned(c));
    std::fprintf(f, "},\n");
  }
  std::fprintf(f, "}};\n\n");
  return EndSource(f) ? 0 : (std::fprintf(stderr, "%s: write failed\n", out.c_str()), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // argv[1] is read only when there are exactly three arguments, so argv[2] and argv[3] exist in
  // each mode. Status 2 means wrong usage, 1 a broken rule or a file that could not be read or
  // written.
  const std::string what = argc == 4 ? argv[1] : "";
  if (what == "images") return Images(argv[2], argv[3]);
  if (what == "font") return Font(argv[2], argv[3]);
  if (what == "credits") return Credits(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s images|font|credits SOURCE OUT.cpp\n", argv[0]);
  return 2;
}
