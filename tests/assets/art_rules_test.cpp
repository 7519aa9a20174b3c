/*
 * Checks the committed pictures, fonts and credits against the art rules, then makes sure that the
 * checkers notice damage. The checkers hand back a list of problem texts, empty when the art is
 * sound; Joined makes it one text and Names looks for the rule that a problem opens with. The
 * damage tests start from the committed art, spoil one thing in memory and expect its rule among
 * the problems. The last test runs the asset compiler on a spoiled folder and then on the repaired
 * one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "art_rules.h"
#include "pngio.h"
#include "startup_palette.h"
#include "testkit/testkit.h"

namespace {

using namespace assettools;

const std::string kArt = ART_DIR;

// Uses EXPECT because ASSERT needs a function that returns nothing. A picture that cannot be read
// marks the test failed, and the caller goes on with whatever image holds.
IndexedImage LoadArt(const std::string& file) {
  IndexedImage image;
  std::string error;
  EXPECT_TRUE(ReadIndexedPng(kArt + "/" + file, image, error)) << file << ": " << error;
  return image;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether one of the problems names the rule.
bool Names(const std::vector<std::string>& problems, const std::string& rule) {
  for (const std::string& p : problems)
    if (p.rfind(rule + ":", 0) == 0) return true;
  return false;
}

// No problems give an empty string, so comparing with "" both tests for soundness and prints the
// problems when it fails.
std::string Joined(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

// Throws for a file that has no rule, so a misspelt name in a case fails its test.
const BlockRule& Rule(const char* file) {
  for (const BlockRule& r : kBlocks)
    if (std::string(r.file) == file) return r;
  throw std::runtime_error(file);
}

TEST(ArtRules, TheCommittedArtKeepsEveryRule) {
  const Rgb startup = BuildStartupPalette();
  for (const BlockRule& rule : kBlocks)
    EXPECT_EQ(Joined(CheckBlock(rule, LoadArt(rule.file), startup)), "") << rule.file;
  EXPECT_EQ(Joined(CheckBigFont(LoadArt(kBigFontFile), startup)), "");
  FontBytes font;
  EXPECT_EQ(Joined(ParseFontGrid(ReadText(kArt + "/font8x16.txt"), font)), "");
  EXPECT_EQ(Joined(CheckFontRows(font)), "");
  CreditText credits;
  EXPECT_EQ(Joined(ParseCredits(ReadText(kArt + "/credits.txt"), credits)), "");
  EXPECT_EQ(Joined(CheckCredits(credits)), "");
}

// Finds the first pixel of colour c, or of any colour but c when not is set.
std::pair<int, int> Find(const IndexedImage& image, uint8_t c, bool notC) {
  // Goes row by row from the top, left to right. Find(i, 15, true) thus stops at the first pixel
  // that is not 15.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if ((image.At(x, y) == c) != notC) return {x, y};
  // Not a pixel: Paint does not test for it, so a case may only look for a colour its picture is
  // known to hold.
  return {-1, -1};
}
void Paint(IndexedImage& image, std::pair<int, int> at, uint8_t c) {
  image.pixels[size_t(at.second * image.width + at.first)] = c;
}

TEST(ArtRules, BrokenPicturesAreRefusedNamingTheRule) {
  const Rgb startup = BuildStartupPalette();
  const struct {
    const char* what;
    const char* file;
    const char* rule;
    std::function<void(IndexedImage&)> breakIt;
  } cases[] = {
      {"one column short", "egg.png", "size",
       [](IndexedImage& i) {
         // The rows are not cut one by one: row 1 now starts with the last pixel of the old row 0.
         // Only the size matters here, and the pixel count still agrees with it.
         IndexedImage smaller = i;
         smaller.width = i.width - 1;
         smaller.pixels.resize(size_t(smaller.width * i.height));
         i = smaller;
       }},
      {"a black pixel in colour 0", "hen1.png", "colour 0",
       [](IndexedImage& i) { Paint(i, Find(i, 15, true), 0); }},
      {"the banner in colour 13", "banner.png", "banner colours",
       [](IndexedImage& i) { Paint(i, Find(i, 15, true), 13); }},
      {"the nest painted on the other green", "nest.png", "key colour",
       [](IndexedImage& i) { Paint(i, Find(i, 103, false), 15); }},
      {"no transparent pixel", "egg.png", "key colour",
       [](IndexedImage& i) {
         // Every 103 has to go, since a single one left would still be a transparent pixel.
         for (uint8_t& p : i.pixels)
           if (p == 103) p = 31;
       }},
      {"a palette that is not the start-up palette", "brokenegg.png", "palette",
       [](IndexedImage& i) {
         // Takes an entry that the picture draws with, so the changed colour is in use. The flip
         // moves its red byte by 64, whatever it was.
         const uint8_t used = i.At(Find(i, 103, true).first, Find(i, 103, true).second);
         i.palette[size_t(3 * used)] ^= 0x40;
       }},
      {"the hen in a level-bar colour", "hen2.png", "bar colours",
       [](IndexedImage& i) { Paint(i, Find(i, 15, true), 60); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedImage image = LoadArt(c.file);
    c.breakIt(image);
    const auto problems = CheckBlock(Rule(c.file), image, startup);
    EXPECT_TRUE(Names(problems, c.rule)) << Joined(problems);
  }
}

TEST(ArtRules, BrokenBigFontSheetsAreRefused) {
  const Rgb startup = BuildStartupPalette();
  const struct {
    const char* what;
    const char* rule;
    std::function<void(IndexedImage&)> breakIt;
  } cases[] = {
      {"letter K's spacer drawn on in its last row", "spacer column",
       [](IndexedImage& i) {
         // Each letter takes 17 columns, 16 of glyph and one spacer. K is letter 10 counting A as
         // 0, so its spacer is column 17 * 10 + 16 = 186; row 18 counts from 0 too.
         Paint(i, {17 * 10 + 16, 18}, 6);
       }},
      {"a pixel outside the bevel colours", "bevel colours",
       [](IndexedImage& i) { Paint(i, Find(i, 15, true), 100); }},
      {"letter Z wiped", "letters",
       [](IndexedImage& i) {
         // Z is letter 25: columns 425 to 440 go to 15, the background, and its spacer at 441 is
         // left alone.
         for (int y = 0; y < i.height; ++y)
           for (int x = 17 * 25; x < 17 * 25 + 16; ++x) Paint(i, {x, y}, 15);
       }},
      {"colour 0 in a letter", "colour 0", [](IndexedImage& i) { Paint(i, Find(i, 15, true), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedImage image = LoadArt(kBigFontFile);
    c.breakIt(image);
    const auto problems = CheckBigFont(image, startup);
    EXPECT_TRUE(Names(problems, c.rule)) << Joined(problems);
  }
}

TEST(ArtRules, FontsThatBreakTheRowRulesAreRefused) {
  FontBytes sound;
  ASSERT_TRUE(ParseFontGrid(ReadText(kArt + "/font8x16.txt"), sound).empty());
  // Row r of a code, from 1, is byte 16 * code + r - 1, with bit 7 leftmost. So 16 * 'E' + 12 is
  // row 13 of E, and 16 * 0xDA is row 1 of the corner.
  const struct {
    const char* what;
    const char* rule;
    std::function<void(FontBytes&)> breakIt;
  } cases[] = {
      {"E grown into row 13", "capital rows", [](FontBytes& f) { f[16 * 'E' + 12] = 0x60; }},
      {"Q cut at row 12", "capital rows", [](FontBytes& f) { f[16 * 'Q' + 12] = 0; }},
      {"a tilde in row 15", "printable rows", [](FontBytes& f) { f[16 * '~' + 14] = 0x10; }},
      {"an empty 'x'", "printable rows",
       [](FontBytes& f) { std::fill_n(f.begin() + 16 * 'x', 16, 0); }},
      {"a descender cut short", "descender rows", [](FontBytes& f) { f[16 * 'p' + 13] = 0; }},
      {"a dot in the space", "blank glyphs", [](FontBytes& f) { f[16 * 32 + 5] = 0x08; }},
      {"code 255 drawn", "blank glyphs", [](FontBytes& f) { f[16 * 255 + 15] = 0x01; }},
      {"a vertical line that stops short of row 16", "line glyph edges",
       [](FontBytes& f) { f[16 * 0xB3 + 15] = 0; }},
      {"a corner that leaks into row 1", "line glyph edges",
       [](FontBytes& f) { f[16 * 0xDA] = 0x18; }},
      {"the lower half block losing its right column", "line glyph edges",
       [](FontBytes& f) {
         // Bit 0 is the rightmost pixel, so a full row 0xFF becomes 0xFE; rows that are already
         // empty stay so.
         for (int r = 0; r < 16; ++r) f[size_t(16 * 0xDC + r)] &= 0xFE;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FontBytes font = sound;
    c.breakIt(font);
    const auto problems = CheckFontRows(font);
    EXPECT_TRUE(Names(problems, c.rule)) << Joined(problems);
  }
}

TEST(ArtRules, MalformedFontGridsNameTheLine) {
  const std::string glyph = "glyph 0x00\n" + std::string(16 * 9, '.');
  std::string rows;
  for (int r = 0; r < 16; ++r) rows += "........\n";
  const struct {
    const char* what;
    std::string text;
    const char* expect;
  } cases[] = {
      {"out of order", "glyph 0x01\n" + rows, "line 1: glyph 0x01 out of order"},
      {"fifteen rows", "; note\nglyph 0x00\n" + rows.substr(9) + "glyph 0x01\n",
       "line 18: glyph 0x00 has 15 rows"},
      {"a stray character", "glyph 0x00\n.......x\n", "line 2: expected a row"},
      {"too few glyphs", "glyph 0x00\n" + rows, "glyphs: 1 given"},
  };
  for (const auto& c : cases) {
    FontBytes font;
    const std::string all = Joined(ParseFontGrid(c.text, font));
    EXPECT_NE(all.find(c.expect), std::string::npos) << c.what << ":\n" << all;
  }
}

TEST(ArtRules, BrokenCreditsAreRefused) {
  const std::string sound = ReadText(kArt + "/credits.txt");
  auto withLine = [&](int n, const std::string& replacement) {
    // Replaces credit line n (1..52) of the sound text.
    std::istringstream in(sound);
    std::string line, out;
    int count = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '|' && ++count == n) line = replacement;
      out += line + "\n";
    }
    return out;
  };
  const struct {
    const char* what;
    std::string text;
    const char* rule;
  } cases[] = {
      {"a line one short", withLine(9, "|        - GREETINGS -        |"), "line lengths"},
      {"a line lost", withLine(52, "; gone"), "line count"},
      {"text pushed to the left", withLine(9, "|- GREETINGS -                 |"), "centring"},
      {"the gap before the greetings filled", withLine(8, "|            hello             |"),
       "blank lines"},
      {"a role line left empty", withLine(4, "|                              |"), "blank lines"},
      {"a shade block in a greeting", withLine(11, "|        \u2591ixel Parsnip         |"),
       "shade blocks"},
      {"the handle without its blocks", withLine(35, "|           OATCAKE            |"),
       "shade blocks"},
      {"a character the font has no place for", withLine(11, "|        Pixel Pärsnip        |"),
       "line 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CreditText lines;
    auto problems = ParseCredits(c.text, lines);
    if (problems.empty()) problems = CheckCredits(lines);
    EXPECT_TRUE(Names(problems, c.rule)) << Joined(problems);
  }
}

// The build runs the compiler; a broken file must stop it with the file and the rule named.
TEST(AssetCompiler, StopsOnBrokenArtNamingFileAndRule) {
  namespace fs = std::filesystem;
  testkit::TempDir dir;
  for (const auto& entry : fs::directory_iterator(kArt))
    if (entry.path().extension() == ".png")
      fs::copy(entry.path(), dir.path() + "/" + entry.path().filename().string());
  IndexedImage banner = LoadArt("banner.png");
  Paint(banner, Find(banner, 15, true), 200);
  ASSERT_TRUE(WriteIndexedPng(dir.path() + "/banner.png", banner));
  const std::string out = dir.path() + "/out.cpp", log = dir.path() + "/log.txt";
  const std::string command =
      std::string(ASSET_COMPILER) + " images " + dir.path() + " " + out + " 2> " + log;
  const int status = std::system(command.c_str());
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(out)) << "nothing is generated from broken art";
  const std::string text = ReadText(log);
  EXPECT_NE(text.find("banner.png: banner colours: colour 200"), std::string::npos) << text;

  // The same folder once repaired compiles.
  fs::copy(kArt + "/banner.png", dir.path() + "/banner.png", fs::copy_options::overwrite_existing);
  // The failed run left no output, so the text found below comes from this run. It shows that the
  // one pixel was all that stopped the first.
  EXPECT_EQ(
      std::system((std::string(ASSET_COMPILER) + " images " + dir.path() + " " + out).c_str()), 0);
  EXPECT_NE(ReadText(out).find("kBannerData"), std::string::npos);
}

}  // namespace
