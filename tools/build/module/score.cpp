// The score's text form. Lines, where a '#' at the start of a line or after a blank begins
// a comment (a '#' inside a note, "C#2", does not):
//   title "TEXT"                      the module's title, up to 20 characters
//   restart N                         the song position the loop goes back to
//   order P P P ...                   song positions (lines add up)
//   slot N "NAME" [volume V] [finetune F] [length L] [loop START LENGTH]
//     synth KIND [KEY VALUE...]...    how slot N's sample is made (lengths in bytes)
//   pattern N                         the rows that follow belong to pattern N
//   RR NOTE SS EFF | NOTE SS EFF | NOTE SS EFF | NOTE SS EFF
// A row RR (00..63) holds four cells: a note "C-2", "C#2" ... or "---"; a sample number in
// hex or ".."; a command and its parameter as three hex digits or "...". Rows not given
// are empty.
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "composer.h"

namespace composer {

const std::array<int, 36> PeriodTable = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

int NoteToPeriod(const std::string& note) {
  static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                        "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note.size() != 3 || note[2] < '1' || note[2] > '3') return 0;
  for (int n = 0; n < 12; ++n) {
    if (note.compare(0, 2, names[n]) == 0) return PeriodTable[(note[2] - '1') * 12 + n];
  }
  return 0;
}

double Recipe::Get(const std::string& key, double fallback, size_t index) const {
  auto it = params.find(key);
  if (it == params.end() || index >= it->second.size()) return fallback;
  return it->second[index];
}

namespace {

struct LineReader {
  std::istringstream in;
  int line;

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("score line " + std::to_string(line) + ": " + what);
  }
  std::string Word() {
    std::string w;
    if (!(in >> w)) Fail("missing a value");
    return w;
  }
  int Int(int lo, int hi) {
    std::string w = Word();
    size_t used = 0;
    int v = 0;
    try {
      v = std::stoi(w, &used);
    } catch (const std::exception&) {
      Fail("'" + w + "' is not a number");
    }
    if (used != w.size()) Fail("'" + w + "' is not a number");
    if (v < lo || v > hi) Fail(w + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return v;
  }
  // A text in double quotes, possibly with spaces, at most `limit` characters.
  std::string Quoted(size_t limit) {
    in >> std::ws;
    if (in.get() != '"') Fail("expected a text in double quotes");
    std::string text;
    for (int c = in.get(); c != '"'; c = in.get()) {
      if (c == EOF) Fail("unterminated text");
      if (c < 32 || c > 126) Fail("texts hold printable ASCII only");
      text += char(c);
    }
    if (text.size() > limit) Fail("text longer than " + std::to_string(limit) + " characters");
    return text;
  }
  bool AtEnd() {
    in >> std::ws;
    return in.peek() == EOF;
  }
};

int Hex(const std::string& s, LineReader& r) {
  int v = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) r.Fail("'" + s + "' is not hex");
    v = v * 16 +
        (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
  }
  return v;
}

Cell ReadCell(const std::string& text, LineReader& r) {
  std::istringstream in(text);
  std::string note, sample, effect, extra;
  if (!(in >> note >> sample >> effect) || (in >> extra)) {
    r.Fail("a cell is NOTE SAMPLE EFFECT: '" + text + "'");
  }
  Cell cell;
  if (note != "---") {
    cell.period = NoteToPeriod(note);
    if (cell.period == 0) r.Fail("'" + note + "' is no note of C-1..B-3");
  }
  if (sample != "..") {
    if (sample.size() != 2) r.Fail("a sample number is two hex digits");
    cell.sample = Hex(sample, r);
    if (cell.sample < 1 || cell.sample > kSlots) r.Fail("sample " + sample + " is outside 01..1F");
  }
  if (effect != "...") {
    if (effect.size() != 3) r.Fail("an effect is three hex digits");
    cell.command = Hex(effect.substr(0, 1), r);
    cell.param = Hex(effect.substr(1), r);
  }
  return cell;
}

void ReadRow(const std::string& text, Pattern& pattern, LineReader& r) {
  std::istringstream in(text);
  std::string rowText;
  in >> rowText;
  if (rowText.size() != 2 || !std::isdigit(static_cast<unsigned char>(rowText[0])) ||
      !std::isdigit(static_cast<unsigned char>(rowText[1]))) {
    r.Fail("a row starts with its number 00..63");
  }
  int row = std::stoi(rowText);
  if (row >= kRows) r.Fail("row " + rowText + " is outside 00..63");
  std::string rest;
  std::getline(in, rest);
  std::vector<std::string> cells;
  size_t from = 0;
  for (size_t bar = rest.find('|');; bar = rest.find('|', from)) {
    cells.push_back(rest.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  if (cells.size() != kChannels) r.Fail("a row holds four cells separated by '|'");
  for (int c = 0; c < kChannels; ++c) pattern[row][c] = ReadCell(cells[c], r);
}

// The line without its comment: a '#' outside a quoted text and not inside a note.
std::string WithoutComment(std::string raw) {
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '"') quoted = !quoted;
    if (raw[i] == '#' && !quoted && (i == 0 || raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
      raw.resize(i);
      break;
    }
  }
  return raw;
}

// slot N "NAME" [volume V] [finetune F] [length L] [loop START LENGTH]
Slot& ReadSlot(Song& song, LineReader& r) {
  int n = r.Int(1, kSlots);
  Slot& slot = song.slots[n - 1];
  if (!slot.name.empty() || slot.length) r.Fail("slot " + std::to_string(n) + " given twice");
  slot.name = r.Quoted(22);
  while (!r.AtEnd()) {
    std::string key = r.Word();
    if (key == "volume") {
      slot.volume = r.Int(0, 64);
    } else if (key == "finetune") {
      slot.finetune = r.Int(0, 15);
    } else if (key == "length") {
      slot.length = r.Int(2, 65534);
    } else if (key == "loop") {
      slot.loopStart = r.Int(0, 65534);
      slot.loopLength = r.Int(2, 65534);
    } else {
      r.Fail("unknown slot setting '" + key + "'");
    }
  }
  if (slot.length % 2 || slot.loopStart % 2 || slot.loopLength % 2) {
    r.Fail("sample lengths and loops are whole words (even byte counts)");
  }
  if (slot.loopLength && slot.loopStart + slot.loopLength > slot.length) {
    r.Fail("the loop runs past the sample's end");
  }
  return slot;
}

// synth KIND [KEY VALUE...]...: each key takes the numbers that follow it.
void ReadSynth(Slot* slot, LineReader& r) {
  if (!slot || !slot->length) r.Fail("synth belongs to a slot with a length");
  if (!slot->recipe.kind.empty()) r.Fail("a slot has one synth line");
  slot->recipe.kind = r.Word();
  std::vector<double>* values = nullptr;
  while (!r.AtEnd()) {
    std::string w = r.Word();
    char* end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    if (end != w.c_str() && *end == '\0') {
      if (!values) r.Fail("a value before any key");
      values->push_back(v);
    } else {
      values = &slot->recipe.params[w];
    }
  }
}

// What only the whole score shows: every pattern given, played and given a sample.
void CheckSong(const Song& song, const std::vector<bool>& patternSeen) {
  for (size_t p = 0; p < patternSeen.size(); ++p) {
    if (!patternSeen[p])
      throw std::runtime_error("score: pattern " + std::to_string(p) + " is missing");
  }
  for (int p : song.order) {
    if (size_t(p) >= song.patterns.size()) {
      throw std::runtime_error("score: the song plays pattern " + std::to_string(p) +
                               ", which is not given");
    }
  }
  for (int s = 0; s < kSlots; ++s) {
    if (song.slots[s].length && song.slots[s].recipe.kind.empty()) {
      throw std::runtime_error("score: slot " + std::to_string(s + 1) +
                               " has a length but no synth line");
    }
  }
}

}  // namespace

Song ReadScore(const std::string& text) {
  Song song;
  std::istringstream lines(text);
  std::string raw;
  int lineNumber = 0;
  Slot* slot = nullptr;
  Pattern* pattern = nullptr;
  std::vector<bool> patternSeen;
  while (std::getline(lines, raw)) {
    ++lineNumber;
    raw = WithoutComment(raw);
    LineReader r{std::istringstream(raw), lineNumber};
    if (r.AtEnd()) continue;
    std::string head;
    r.in >> head;
    if (std::isdigit(static_cast<unsigned char>(head[0]))) {
      if (!pattern) r.Fail("a row outside a pattern");
      ReadRow(raw, *pattern, r);
      continue;
    }
    if (head == "title") {
      song.title = r.Quoted(20);
    } else if (head == "restart") {
      song.restart = r.Int(0, 127);
    } else if (head == "order") {
      while (!r.AtEnd()) song.order.push_back(r.Int(0, 63));
    } else if (head == "slot") {
      slot = &ReadSlot(song, r);
    } else if (head == "synth") {
      ReadSynth(slot, r);
    } else if (head == "pattern") {
      int n = r.Int(0, 63);
      if (size_t(n) >= song.patterns.size()) {
        song.patterns.resize(n + 1);
        patternSeen.resize(n + 1);
      }
      if (patternSeen[n]) r.Fail("pattern " + std::to_string(n) + " given twice");
      patternSeen[n] = true;
      pattern = &song.patterns[n];
    } else {
      r.Fail("unknown line '" + head + "'");
    }
    if (head != "slot" && head != "synth" && !r.AtEnd()) r.Fail("unexpected text at the end");
  }
  CheckSong(song, patternSeen);
  return song;
}

}  // namespace composer
