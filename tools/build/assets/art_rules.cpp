/*
 * Checks pictures, a font grid and credit text against fixed layout rules and collects the faults
 * as messages in a vector that stays empty when no rule is broken. A picture check settles the
 * size first, then tallies the colours once and tests that tally. The two parsers turn text into
 * fixed-size arrays for CheckFontRows() and CheckCredits() to judge, so a parser has to succeed
 * before its check means anything. No state is kept between calls.
 */
#include "art_rules.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

namespace assettools {

// Fields run file, symbol, width, height, key, bannerRamp, avoidsBarRamp: egg.png is 16 wide and
// 19 high with key 103 and neither flag set. A new row also needs the 7 raised here and in the
// header.
const std::array<BlockRule, 7> kBlocks = {{
    {"banner.png", "kBannerData", 251, 33, 15, true, false},
    {"nest.png", "kNestData", 77, 41, 103, false, true},
    {"nestfront.png", "kNestFrontData", 45, 21, 15, false, true},
    {"egg.png", "kEggData", 16, 19, 103, false, false},
    {"brokenegg.png", "kBrokenEggData", 29, 26, 103, false, false},
    {"hen1.png", "kHenFrame1Data", 60, 53, 15, false, true},
    {"hen2.png", "kHenFrame2Data", 60, 53, 15, false, true},
}};

namespace {

// The arguments go through C varargs, so they must match the format exactly; a std::string has to
// be passed as c_str(). Text beyond 255 characters is cut off, not overrun.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Where a colour is used: its first pixel and how many there are.
struct Use {
  int count = 0, x = 0, y = 0;
};

// Scans row by row from the top, so the position kept is the topmost pixel of a colour, and the
// leftmost within that row. An unused colour keeps x and y at 0, so test count before using them.
std::array<Use, 256> Uses(const IndexedImage& image) {
  std::array<Use, 256> uses{};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      Use& u = uses[image.At(x, y)];
      if (u.count++ == 0) u.x = x, u.y = y;
    }
  return uses;
}

// Adds its own message on a mismatch; callers then return at once, because the remaining rules
// assume the expected dimensions.
bool SizeIs(const IndexedImage& image, int width, int height, std::vector<std::string>& out) {
  if (image.width == width && image.height == height) return true;
  out.push_back(Format("size: is %dx%d, must be %dx%d", image.width, image.height, width, height));
  return false;
}

// Rules every picture keeps: no colour 0, the file's palette agrees with the start-up
// palette wherever a pixel uses it, and the other key green is not used as a colour.
void CommonRules(const std::array<Use, 256>& uses, const IndexedImage& image, const Rgb& startup,
                 uint8_t key, std::vector<std::string>& out) {
  if (uses[0].count)
    out.push_back(Format("colour 0: used by %d pixels, first at (%d, %d); black is 251",
                         uses[0].count, uses[0].x, uses[0].y));
  // Pictures are keyed with either 15 or 103, so whichever is not this picture's key must not
  // appear in it.
  const uint8_t otherKey = key == 15 ? 103 : 15;
  if (uses[otherKey].count)
    out.push_back(Format("key colour: %d used at (%d, %d), but this picture's key is %d", otherKey,
                         uses[otherKey].x, uses[otherKey].y, key));
  for (int c = 0; c < 256; ++c) {
    if (!uses[size_t(c)].count) continue;
    // Three bytes per colour: colour 20 sits at 60, 61 and 62.
    const size_t i = size_t(3 * c);
    // Has to come before the comparison: a colour past the file's own palette has no entry to
    // compare. Colours no pixel uses are skipped above, so they may differ freely from the
    // start-up palette.
    if (c >= image.paletteSize) {
      out.push_back(Format("palette: colour %d is used but the file's palette has %d entries", c,
                           image.paletteSize));
      continue;
    }
    if (image.palette[i] != startup[i] || image.palette[i + 1] != startup[i + 1] ||
        image.palette[i + 2] != startup[i + 2])
      out.push_back(
          Format("palette: colour %d is (%d, %d, %d) in the file but (%d, %d, %d) in "
                 "the start-up palette",
                 c, image.palette[i], image.palette[i + 1], image.palette[i + 2], startup[i],
                 startup[i + 1], startup[i + 2]));
  }
}

}  // namespace

std::vector<std::string> CheckBlock(const BlockRule& rule, const IndexedImage& image,
                                    const Rgb& startup) {
  std::vector<std::string> out;
  if (!SizeIs(image, rule.width, rule.height, out)) return out;
  const auto uses = Uses(image);
  CommonRules(uses, image, startup, rule.key, out);
  // The key marks the pixels that are left out when drawing, so a block without any would show its
  // full rectangle.
  if (!uses[rule.key].count)
    out.push_back(
        Format("key colour: no pixel is the key %d, so the block draws as a rectangle", rule.key));
  // Starts at 1 because CommonRules() has already reported colour 0. The key is exempt from both
  // ramp rules, which is how the banner may hold 15 although its limit is 12.
  for (int c = 1; c < 256; ++c) {
    const Use& u = uses[size_t(c)];
    if (!u.count || c == rule.key) continue;
    if (rule.bannerRamp && c > 12)
      out.push_back(Format("banner colours: colour %d used at (%d, %d); only 1..12 are allowed", c,
                           u.x, u.y));
    if (rule.avoidsBarRamp && c >= 55 && c <= 70)
      out.push_back(
          Format("bar colours: colour %d used at (%d, %d); the credits' level bars "
                 "rewrite 55..70",
                 c, u.x, u.y));
  }
  return out;
}

std::vector<std::string> CheckBigFont(const IndexedImage& image, const Rgb& startup) {
  std::vector<std::string> out;
  // The loops below read fixed coordinates up to x = 441, so a sheet of another size must not get
  // past this line.
  if (!SizeIs(image, kBigFontWidth, kBigFontHeight, out)) return out;
  const auto uses = Uses(image);
  CommonRules(uses, image, startup, 15, out);
  // The key 15 is in the list so that background pixels pass. Colour 103 is left out of the test
  // below because CommonRules() already reports it as the other key.
  static constexpr uint8_t kBevel[] = {15, 246, 6, 23, 20, 18, 25, 245, 251};
  for (int c = 1; c < 256; ++c) {
    const Use& u = uses[size_t(c)];
    if (u.count && c != 103 &&
        std::find(std::begin(kBevel), std::end(kBevel), c) == std::end(kBevel))
      out.push_back(
          Format("bevel colours: colour %d used at (%d, %d); the letters take "
                 "246, 6, 23, 20, 18, 25, 245 and 251",
                 c, u.x, u.y));
  }
  for (int letter = 0; letter < 26; ++letter) {
    // The last column of the letter's 17-pixel cell: for C, letter 2, it is 17 * 2 + 16 = 50.
    // Messages count columns and rows from 1, the code from 0.
    const int spacer = kBigFontCell * letter + kBigFontCell - 1;
    for (int y = 0; y < kBigFontHeight; ++y)
      if (image.At(spacer, y) != 15) {
        out.push_back(
            Format("spacer column: column 17 of letter %c (x = %d) is colour %d at "
                   "row %d, must be key 15 in every row",
                   'A' + letter, spacer, image.At(spacer, y), y + 1));
        // One message per letter is enough, so the scan stops at the first bad row.
        break;
      }
    bool drawn = false;
    // Looks at the 16 columns before the spacer only, so a stray pixel in the spacer does not make
    // an empty letter count as drawn.
    for (int y = 0; y < kBigFontHeight && !drawn; ++y)
      for (int x = 0; x < kBigFontCell - 1; ++x)
        drawn = drawn || image.At(kBigFontCell * letter + x, y) != 15;
    if (!drawn) out.push_back(Format("letters: letter %c is empty", 'A' + letter));
  }
  return out;
}

// Reads the grid line by line as a small state machine: code is the open glyph, rows the number of
// its rows read so far, next the code the following header must carry. A malformed or misplaced
// line ends parsing at once and leaves font partly filled; a glyph with too few rows is reported
// and parsing goes on.
std::vector<std::string> ParseFontGrid(const std::string& text, FontBytes& font) {
  std::vector<std::string> out;
  font = {};
  std::istringstream in(text);
  std::string line;
  // With code at -1 and rows at 16 no glyph is open, so a pixel row before the first header is
  // refused.
  int number = 0, code = -1, rows = 16, next = 0;
  // Runs when the next header or the end of the text is reached, so the line number given is where
  // the shortage was noticed, not where the glyph began.
  auto closeGlyph = [&](int at) {
    if (code >= 0 && rows != 16)
      out.push_back(Format("line %d: glyph 0x%02x has %d rows, must have 16", at, code, rows));
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == ';') continue;
    unsigned value = 0;
    char tail = 0;
    if (line.rfind("glyph 0x", 0) == 0) {
      // A result of 1 means hex digits were read and nothing followed them. For "4g" the %c picks
      // up the g, the result is 2 and the line is refused.
      if (line.size() != 10 || std::sscanf(line.c_str() + 8, "%2x%c", &value, &tail) != 1) {
        out.push_back(Format("line %d: glyph line must be 'glyph 0xNN'", number));
        return out;
      }
      closeGlyph(number);
      // Insisting on ascending codes rules out gaps and duplicates. Two hex digits reach 255 at
      // most, so once next is 256 no further header can match and the index into font stays below
      // 4096.
      if (int(value) != next) {
        out.push_back(
            Format("line %d: glyph 0x%02x out of order, expected 0x%02x", number, value, next));
        return out;
      }
      code = int(value);
      rows = 0;
      ++next;
      continue;
    }
    if (code < 0 || rows == 16 || line.size() != 8 ||
        line.find_first_not_of("#.") != std::string::npos) {
      out.push_back(Format("line %d: expected a row of eight '#' or '.'", number));
      return out;
    }
    uint8_t byte = 0;
    // The leftmost character lands in bit 7: "..##...." gives 0x20 | 0x10 = 0x30.
    for (int i = 0; i < 8; ++i)
      if (line[size_t(i)] == '#') byte = uint8_t(byte | (0x80 >> i));
    // Row 2 of glyph 65, counted from 0, goes to 16 * 65 + 2 = 1042.
    font[size_t(16 * code + rows++)] = byte;
  }
  closeGlyph(number);
  if (next != 256) out.push_back(Format("glyphs: %d given, the font needs all 256", next));
  return out;
}

namespace {

// Rows 1..16 that hold a set pixel: first and last, 0 when blank.
struct Extent {
  int top = 0, bottom = 0;
};

// Rows count from 1 so that 0 can stand for a blank glyph. Blank rows between top and bottom are
// not noticed.
Extent RowsOf(const FontBytes& font, int code) {
  Extent e;
  for (int r = 1; r <= 16; ++r)
    if (font[size_t(16 * code + r - 1)]) {
      if (!e.top) e.top = r;
      e.bottom = r;
    }
  return e;
}

// Which edges the glyphs 176..223 reach so that neighbours join: up, down, left, right.
// The shades 176..178 fill the whole cell.
struct Arms {
  bool up, down, left, right;
};
constexpr Arms kFull{true, true, true, true};
// Meant for 176..223 only: the cases name 176..222, and the default answers for 223 but would also
// take any code outside the range.
constexpr Arms ArmsOf(int code) {
  switch (code) {
    case 176:
    case 177:
    case 178:
    case 197:
    case 206:
    case 215:
    case 216:
    case 219: return kFull;
    case 179:
    case 186: return {true, true, false, false};
    case 180:
    case 181:
    case 182:
    case 185: return {true, true, true, false};
    case 183:
    case 184:
    case 187:
    case 191: return {false, true, true, false};
    case 188:
    case 189:
    case 190:
    case 217: return {true, false, true, false};
    case 192:
    case 200:
    case 211:
    case 212: return {true, false, false, true};
    case 193:
    case 202:
    case 207:
    case 208: return {true, false, true, true};
    case 194:
    case 203:
    case 209:
    case 210: return {false, true, true, true};
    case 195:
    case 198:
    case 199:
    case 204: return {true, true, false, true};
    case 196:
    case 205: return {false, false, true, true};
    case 201:
    case 213:
    case 214:
    case 218: return {false, true, false, true};
    case 220: return {false, true, true, true};
    case 221: return {true, true, true, false};
    case 222: return {true, true, false, true};
    default: return {true, false, true, true};  // 223, the upper half block
  }
}

}  // namespace

std::vector<std::string> CheckFontRows(const FontBytes& font) {
  std::vector<std::string> out;
  for (int code : {0, 32, 255})
    if (RowsOf(font, code).top) out.push_back(Format("blank glyphs: 0x%02x must be blank", code));
  for (int code = 33; code <= 126; ++code) {
    const Extent e = RowsOf(font, code);
    if (!e.top)
      out.push_back(Format("printable rows: '%c' (0x%02x) is blank", code, code));
    else if (e.bottom > 14)
      out.push_back(Format("printable rows: '%c' (0x%02x) reaches row %d, must stay within 1..14",
                           code, code, e.bottom));
  }
  for (int code = 'A'; code <= 'Z'; ++code) {
    const Extent e = RowsOf(font, code);
    // J may go down to row 14 and Q to row 13; the other capitals stop at row 12.
    const int bottom = code == 'J' ? 14 : code == 'Q' ? 13 : 12;
    if (e.top != 3 || e.bottom != bottom)
      out.push_back(Format("capital rows: '%c' covers rows %d..%d, must cover 3..%d", code, e.top,
                           e.bottom, bottom));
  }
  for (char code : {'g', 'j', 'p', 'q', 'y'}) {
    const Extent e = RowsOf(font, code);
    if (e.bottom != 14)
      out.push_back(
          Format("descender rows: '%c' ends at row %d, must reach row 14", code, e.bottom));
  }
  for (int code = 176; code <= 223; ++code) {
    const uint8_t* g = &font[size_t(16 * code)];
    // All 16 rows are merged, so one pixel in any row is enough to reach a side column.
    uint8_t any = 0;
    for (int r = 0; r < 16; ++r) any = uint8_t(any | g[r]);
    const Arms want = ArmsOf(code);
    const struct {
      const char* name;
      bool want, got;
    } edges[] = {{"row 1", want.up, g[0] != 0},
                 {"row 16", want.down, g[15] != 0},
                 {"the left column", want.left, (any & 0x80) != 0},
                 {"the right column", want.right, (any & 0x01) != 0}};
    // A shade's dot pattern joins by its period, not by touching both side columns.
    const bool shade = code <= 178;
    // The names are more than message text: those of the two side columns begin with 't', and that
    // letter is what exempts the shades. Shades must still reach rows 1 and 16. Rewording a name
    // can change the check.
    for (const auto& edge : edges)
      if (edge.want != edge.got && !(shade && edge.name[0] == 't'))
        out.push_back(Format("line glyph edges: 0x%02x %s %s, so it does not join its neighbours",
                             code, edge.want ? "must reach" : "must keep clear of", edge.name));
  }
  return out;
}

namespace {

// Moves i past the character only on success, so after a failure i still points at the offending
// byte for the message.
bool DecodeCreditChar(const std::string& s, size_t& i, uint8_t& code) {
  const auto c = uint8_t(s[i]);
  if (c >= 32 && c <= 126) {
    code = c;
    ++i;
    return true;
  }
  // U+2591..U+2593 in UTF-8: E2 96 91..93.
  if (c == 0xE2 && i + 2 < s.size() && uint8_t(s[i + 1]) == 0x96 && uint8_t(s[i + 2]) >= 0x91 &&
      uint8_t(s[i + 2]) <= 0x93) {
    // The last byte picks the shade: 0x92 gives 176 + 0x92 - 0x91 = 177.
    code = uint8_t(176 + uint8_t(s[i + 2]) - 0x91);
    i += 3;
    return true;
  }
  return false;
}

bool IsShade(uint8_t c) { return c >= 176 && c <= 178; }

}  // namespace

// Keeps going after a fault so that one run lists them all. Slots without a valid line stay filled
// with zeros, which are not blanks, so lines is fit for CheckCredits() only when the result is
// empty.
std::vector<std::string> ParseCredits(const std::string& text, CreditText& lines) {
  std::vector<std::string> out;
  lines = {};
  std::istringstream in(text);
  std::string line;
  int number = 0, count = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == ';') continue;
    // The size test keeps a lone '|' from serving as both bars.
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
      out.push_back(Format("line %d: a credit line is written between two '|'", number));
      continue;
    }
    std::vector<uint8_t> codes;
    size_t i = 1;
    bool ok = true;
    // Stops before the closing bar. A '|' further in is ordinary ASCII and is kept as text.
    while (i + 1 < line.size() && ok) {
      uint8_t code = 0;
      ok = DecodeCreditChar(line, i, code);
      if (ok) codes.push_back(code);
    }
    if (!ok) {
      out.push_back(Format("line %d: character at byte %zu is neither ASCII nor a shade block",
                           number, i + 1));
      continue;
    }
    // Counted before the length test, so a line of the wrong length still takes its place and
    // later lines keep their numbers. Lines without bars or with a bad character are not counted.
    ++count;
    if (codes.size() != size_t(kCreditLineLength)) {
      out.push_back(
          Format("line lengths: credit line %d (line %d) has %zu characters, must "
                 "have %d",
                 count, number, codes.size(), kCreditLineLength));
      continue;
    }
    // Surplus lines are counted for the message below but not stored, as lines has no room for
    // them.
    if (count <= kCreditLineCount)
      std::copy(codes.begin(), codes.end(), lines[size_t(count - 1)].begin());
  }
  if (count != kCreditLineCount)
    out.push_back(Format("line count: %d credit lines, must be %d", count, kCreditLineCount));
  return out;
}

std::vector<std::string> CheckCredits(const CreditText& lines) {
  std::vector<std::string> out;
  // Line numbers from 1, as in the messages. In the source these lines still need their bars
  // around 30 spaces, since a line without any text is skipped by the parser.
  static const std::set<int> kBlank = {3, 8, 18, 32, 42, 50};
  for (int n = 1; n <= kCreditLineCount; ++n) {
    const auto& l = lines[size_t(n - 1)];
    const auto first = std::find_if(l.begin(), l.end(), [](uint8_t c) { return c != ' '; });
    if (kBlank.count(n)) {
      if (first != l.end()) out.push_back(Format("blank lines: line %d must be 30 blanks", n));
      continue;
    }
    if (first == l.end()) {
      out.push_back(Format("blank lines: line %d is blank but carries text", n));
      continue;
    }
    const auto lead = first - l.begin();
    const auto trail =
        std::find_if(l.rbegin(), l.rend(), [](uint8_t c) { return c != ' '; }) - l.rbegin();
    // An odd number of spare blanks cannot be split evenly, so a difference of one passes: 13
    // characters leave 17, split 8 and 9.
    if (lead - trail > 1 || trail - lead > 1)
      out.push_back(
          Format("centring: line %d has %td blanks before and %td after", n, lead, trail));
    const bool shaded = std::any_of(l.begin(), l.end(), IsShade);
    const bool handle = n == 35 || n == 43;
    if (shaded && !handle)
      out.push_back(Format("shade blocks: line %d uses them; only the handles (35, 43) do", n));
    // The last character that is not blank sits at 29 - trail: with 3 blanks after the text that
    // is index 26.
    if (handle && !(IsShade(*first) && IsShade(l[size_t(kCreditLineLength - 1 - trail)])))
      out.push_back(Format("shade blocks: line %d must stand between shade blocks", n));
  }
  return out;
}

}  // namespace assettools
