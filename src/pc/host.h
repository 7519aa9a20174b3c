#pragma once
// The one interface between the stand-in PC and whatever shows it (a window, a recorder,
// a test). The machine calls these on its own thread, at the virtual time they happen.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pc {

class Files;
class Machine;

// The frame each retrace hands over: the display's 320 x 200 colour indexes and the colour
// table's 256 entries of three 6-bit components. Shown at 4:3, 200 rows take the height of
// 240 square pixels.
inline constexpr int kFrameWidth = 320, kFrameHeight = 200, kShownHeight = 240;
inline constexpr size_t kFrameBytes = size_t(kFrameWidth) * size_t(kFrameHeight);
inline constexpr size_t kDacBytes = 768;
// The retrace's beat: the 25.175 MHz pixel clock over 800 x 449 clocks a frame.
inline constexpr int64_t kPixelClockHz = 25'175'000, kClocksPerRetrace = 800 * 449;
inline constexpr double kRetracesPerSecond = double(kPixelClockHz) / double(kClocksPerRetrace);

// The text mode's screen (mode 3): 80 x 25 cells, row by row, each a character (code page
// 437) and its attribute (bits 0-3 the foreground colour, 4-6 the background, 7 blink), as
// the text memory at segment 0xB800 holds them, and the cursor's cell.
inline constexpr int kTextColumns = 80, kTextRows = 25;
inline constexpr size_t kTextBytes = size_t(2 * kTextColumns * kTextRows);
struct TextScreen {
  std::array<uint8_t, kTextBytes> cells;
  uint8_t cursorRow, cursorColumn;
  bool operator==(const TextScreen&) const = default;
  uint8_t Char(int row, int column) const {
    return cells[size_t(2 * (row * kTextColumns + column))];
  }
  uint8_t Attribute(int row, int column) const {
    return cells[size_t(2 * (row * kTextColumns + column) + 1)];
  }
};

// What the display showed at the start of one vertical retrace.
struct RetraceView {
  bool graphics;           // true in mode 0x13; false in text mode (the text screen)
  uint32_t frame;          // graphics frames numbered from 1; 0 in text mode
  int64_t timeNs;          // virtual time since power-on
  const uint8_t* pixels;   // 64,000 bytes of display memory (valid during the call)
  const uint8_t* dac;      // 768 bytes, the colour table, 6-bit components
  std::string_view scene;  // the scene label the program last set
  const TextScreen* text;  // the text screen (valid during the call; unseen in mode 0x13)
  uint64_t retrace;        // vertical retraces since power-on, in either mode, from 1
};

// Every call has a default, so Host itself is the null host: it shows nothing, hears
// nothing, keeps its files on the disk and answers a key read with a plain key.
class Host {
 public:
  virtual ~Host() = default;
  // The machine was powered on (before the program runs): keys typed before start go here.
  virtual void OnPowerOn(Machine&) {}
  // The BIOS video mode changed (0x13 or 3). Set to 0x13, the text memory still holds the
  // text screen the program left (Vga::Text).
  virtual void OnVideoMode(Machine&, uint8_t /*mode*/) {}
  // Start of every vertical retrace, in either mode. The host may push keys here.
  virtual void OnRetrace(Machine&, const RetraceView&) {}
  // Console output (DOS standard output). Returns false when the text could not be written.
  virtual bool ConsoleWrite(std::string_view /*text*/) { return true; }
  // A blocking BIOS key read found the buffer empty: return the key code to deliver
  // (scan code << 8 | ASCII). Called with the machine still; never returns nothing.
  virtual uint16_t WaitForKey(Machine&) { return 0x1E61; }  // plain 'a'
  // Interleaved 16-bit samples the sound card played, in order.
  virtual void OnAudio(Machine&, std::span<const int16_t> /*samples*/, int /*channels*/,
                       int /*rate*/) {}
  // The files DOS works on, for the machine's whole life; null: the real disk, in the
  // machine's current directory.
  virtual Files* HostFiles() { return nullptr; }
  // The program has ended with this status (after the exit sequence).
  virtual void OnExit(Machine&, int /*status*/) {}
};

}  // namespace pc
