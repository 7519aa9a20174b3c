/*
 * Models what a program and the host can observe of a VGA: display memory, a text screen, the
 * colour table behind the DAC ports and the vertical retrace. Drawing and colour writes only
 * change state held here; the host gets a view of it when OnEvent begins a retrace, whereas
 * SetMode tells the host at once. OnEvent alternates between the start and the end of a retrace,
 * and the input status port reports which phase holds.
 */
#include "pc/vga.h"

#include <algorithm>
#include <cmath>

#include "pc/machine.h"

namespace pc {

namespace {

// Computes each start from the retrace number instead of adding a rounded period to the last one,
// so rounding errors do not add up. The product is taken in 128 bits before the division.
int64_t RetraceStart(uint64_t k) {
  return int64_t(Int128(k) * kRetracePeriodNum / kRetracePeriodDen);
}

std::array<uint8_t, 768> BuildDefaultPalette() {
  std::array<uint8_t, 768> p{};
  auto set = [&](int e, int r, int g, int b) {
    p[size_t(3 * e)] = uint8_t(r);
    p[size_t(3 * e + 1)] = uint8_t(g);
    p[size_t(3 * e + 2)] = uint8_t(b);
  };
  // The sixteen text colours.
  for (int e = 0; e < 16; ++e) {
    // Bit 3 adds 21 to all three components: colour 9 is 21, 21, 63.
    int hi = (e & 8) ? 21 : 0;
    int r = ((e & 4) ? 42 : 0) + hi, g = ((e & 2) ? 42 : 0) + hi, b = ((e & 1) ? 42 : 0) + hi;
    if (e == 6) g = 21;  // brown
    set(e, r, g, b);
  }
  // Sixteen greys.
  const int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int e = 0; e < 16; ++e) set(16 + e, greys[e], greys[e], greys[e]);
  // Nine rings of 24 hues: three brightnesses, each at three saturations.
  const int top[3] = {63, 28, 16};
  const double whiteness[3] = {0.0, 0.5, 0.72};
  int e = 32;
  for (int v = 0; v < 3; ++v)
    for (int s = 0; s < 3; ++s)
      for (int h = 0; h < 24; ++h) {
        double hue = h / 4.0;  // 0..6 round the circle, starting at blue
        auto channel = [&](double offset) {
          double x = std::fmod(hue + offset + 6.0, 6.0);
          double c = x < 1 ? x : x < 3 ? 1.0 : x < 4 ? 4 - x : 0.0;
          // Whiteness raises the floor of every component and leaves its peak alone: at 0.5 and
          // brightness 63 they run from 32 to 63.
          c = whiteness[s] + (1 - whiteness[s]) * c;
          return int(std::lround(c * top[v]));
        };
        set(e++, channel(2.0), channel(0.0), channel(4.0));
      }
  return p;  // 248..255 stay black
}

}  // namespace

const std::array<uint8_t, 768>& DefaultVgaPalette() {
  static const std::array<uint8_t, 768> palette = BuildDefaultPalette();
  return palette;
}

void SetVideoMode(uint8_t mode) { Machine::Current().GetVga().SetMode(mode); }
uint8_t VideoMode() { return Machine::Current().GetVga().Mode(); }
uint8_t* DisplayMemory() { return Machine::Current().GetVga().Memory(); }
void Teletype(uint8_t c) { Machine::Current().GetVga().Teletype(c); }

void Vga::Attach(Machine& machine) {
  machine_ = &machine;
  machine.ClaimPorts(kDacReadIndex, 3, this);
  machine.ClaimPorts(kInputStatus, 1, this);
  dac_ = DefaultVgaPalette();
  ClearText();
}

void Vga::ClearText() {
  for (size_t i = 0; i < kTextBytes; i += 2) {
    text_.cells[i] = ' ';
    text_.cells[i + 1] = 0x07;
  }
  text_.cursorRow = text_.cursorColumn = 0;
}

// Resets the colours and drops a half-written or half-read one, but keeps the DAC indexes. The
// host is called last, so it finds the new mode's state complete.
void Vga::SetMode(uint8_t mode) {
  mode_ = mode;
  memory_.fill(0);
  // Mode 0x13 leaves the text memory as it was, unseen: what the program left on the screen.
  if (mode == 3) ClearText();
  dac_ = DefaultVgaPalette();
  writeComponent_ = readComponent_ = 0;
  machine_->GetHost().OnVideoMode(*machine_, mode);
}

void Vga::Teletype(uint8_t c) {
  if (mode_ != 3) return;
  auto down = [this] {
    if (text_.cursorRow + 1 < kTextRows) {
      ++text_.cursorRow;
      return;
    }
    // The row scrolled in takes the attribute under the cursor; after a wrap that is column 0 of
    // the bottom row, as the column is reset first.
    const uint8_t blank = text_.Attribute(text_.cursorRow, text_.cursorColumn);
    constexpr size_t kRow = 2 * kTextColumns;
    std::copy(text_.cells.begin() + kRow, text_.cells.end(), text_.cells.begin());
    for (size_t i = kTextBytes - kRow; i < kTextBytes; i += 2) {
      text_.cells[i] = ' ';
      text_.cells[i + 1] = blank;
    }
  };
  switch (c) {
    case '\a': return;
    case '\b':
      if (text_.cursorColumn > 0) --text_.cursorColumn;
      return;
    case '\r': text_.cursorColumn = 0; return;
    case '\n': down(); return;
    default: break;
  }
  // Only the character is stored; the cell keeps its attribute. Filling the last column wraps at
  // once, so a character in the bottom right corner scrolls the screen.
  text_.cells[size_t(2 * (text_.cursorRow * kTextColumns + text_.cursorColumn))] = c;
  if (++text_.cursorColumn == kTextColumns) {
    text_.cursorColumn = 0;
    down();
  }
}

uint8_t Vga::In8(uint16_t port) {
  switch (port) {
    case kDacReadIndex: return lastWasRead_ ? 3 : 0;
    case kDacWriteIndex: return writeIndex_;
    case kDacData: {
      uint8_t v = dac_[size_t(readIndex_) * 3 + readComponent_];
      if (++readComponent_ == 3) {
        readComponent_ = 0;
        ++readIndex_;
      }
      return v;
    }
    // Both bits follow the vertical retrace alone; horizontal blanking never shows here.
    case kInputStatus: return inRetrace_ ? kVerticalRetrace | 0x01 : 0x00;
    default: return 0xFF;
  }
}

void Vga::Out8(uint16_t port, uint8_t value) {
  switch (port) {
    case kDacReadIndex:
      readIndex_ = value;
      readComponent_ = 0;
      lastWasRead_ = true;
      break;
    case kDacWriteIndex:
      writeIndex_ = value;
      writeComponent_ = 0;
      lastWasRead_ = false;
      break;
    case kDacData:
      // Components have 6 bits, so 0xFF is stored as 63. They wait in the latch until the third
      // arrives, which keeps a partly written colour out of any retrace view; writing the index
      // again abandons it.
      writeLatch_[writeComponent_] = value & 0x3F;
      if (++writeComponent_ == 3) {
        writeComponent_ = 0;
        // Three stores: std::copy of three bytes is a library call, at every colour written.
        uint8_t* entry = dac_.data() + size_t(writeIndex_) * 3;
        entry[0] = writeLatch_[0];
        entry[1] = writeLatch_[1];
        entry[2] = writeLatch_[2];
        ++writeIndex_;
      }
      break;
    default: break;
  }
}

void Vga::OnEvent(int64_t now) {
  // Asked for at every port access: worked out once per edge.
  if (inRetrace_) {
    inRetrace_ = false;
    // retraces_ was already raised when this retrace began, so the next start is number retraces_
    // + 1.
    next_ = RetraceStart(retraces_ + 1);
    return;
  }
  inRetrace_ = true;
  ++retraces_;
  next_ = RetraceStart(retraces_) + kRetraceLengthNs;
  bool graphics = mode_ == 0x13;
  // Counts retraces in mode 0x13 only. Text modes report 0 but do not reset the count, which
  // resumes when graphics return.
  if (graphics) ++framesShown_;
  RetraceView view{graphics,    graphics ? framesShown_ : 0, now,    memory_.data(),
                   dac_.data(), machine_->SceneLabel(),      &text_, retraces_};
  machine_->GetHost().OnRetrace(*machine_, view);
}

}  // namespace pc
