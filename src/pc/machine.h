#pragma once
// The stand-in PC: its configuration, its devices, its clock and its run loop.
// Exactly one machine is current at a time; the free functions of src/pc act on it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/device.h"
#include "pc/host.h"
#include "pc/program.h"

namespace pc {

inline constexpr uint32_t kHundredthsPerDay = 8'640'000;

class Pic;
class SoundCard;
class Timer;
class Vga;
class Keyboard;
class Dos;
class Files;

enum class CardType : uint8_t { None, SoundBlaster, SoundBlasterPro, Gus };

// How the sound card of the machine is fitted and how it answers.
struct CardConfig {
  CardType type = CardType::None;
  uint16_t port = 0;
  uint8_t irq = 0;          // the card's interrupt line
  uint8_t dma = 0;          // Sound Blaster: DMA channel; GUS: unused
  uint8_t midiIrq = 0;      // GUS: line of the MIDI interrupt until the latches are set: the
                            // first arrives on irq, later ones here (0: the same as irq)
  uint16_t dspVersion = 0;  // Sound Blaster DSP version, major << 8 | minor (0: by type)
  bool answers = true;      // false: the card does not answer at its port
  bool interrupts = true;   // false: it answers but never raises an interrupt
};

// The defaults of each card kind: GUS 0x240 line 11; SB Pro 0x220 line 5 DMA 1;
// SB 0x220 line 7 DMA 1.
CardConfig DefaultCard(CardType type);

struct MachineConfig {
  CardConfig card;
  // Bytes the program's heap may hand out (the pages live there).
  uint32_t heapBytes = 256 * 1024;
  // Time of day at power-on, in hundredths of a second past midnight (below
  // kHundredthsPerDay).
  uint32_t powerOnHundredths = 0;
  // The DOS current directory, where the program's files are made.
  std::string currentDirectory = ".";
};

// Thrown by the exit sequence to unwind to Machine::Run.
struct ProgramExit {
  int status;
};

class Machine {
 public:
  Machine(const MachineConfig& config, Host& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the free functions of src/pc act on. Inline: every port access asks.
  static Machine& Current() {
    if (!current_) [[unlikely]]
      NoMachine();
    return *current_;
  }
  static bool HasCurrent();

  // Runs a program to its end: returns its exit status. All of the program's module state
  // was zeroed when the machine was made.
  int Run(const std::function<void()>& program);

  const MachineConfig& Config() const { return config_; }
  Host& GetHost() { return host_; }

  // Devices and ports.
  Device& AddDevice(std::unique_ptr<Device> device);
  void ClaimPorts(uint16_t first, uint32_t count, Device* device);
  uint8_t In8(uint16_t port);
  void Out8(uint16_t port, uint8_t value);
  uint16_t In16(uint16_t port);
  void Out16(uint16_t port, uint16_t value);
  // Sees every port access after it happened (tests): out, port, value, 16-bit access.
  std::function<void(bool, uint16_t, uint16_t, bool)> portTrace;
  template <class T>
  T* Find() const {
    for (auto& d : devices_)
      if (auto* t = dynamic_cast<T*>(d.get())) return t;
    return nullptr;
  }

  // The virtual clock, in nanoseconds since power-on.
  int64_t Now() const { return now_; }
  // Moves the clock forward, firing every device event on the way in order and delivering
  // interrupts at each one.
  void Advance(int64_t ns);
  // Jumps the clock to the next device event (a waiting loop with nothing else to do).
  void Idle();
  // An interrupt point: delivers pending interrupts if they are enabled.
  void InterruptPoint();

  // Makes the program end through its exit sequence with this status at the next point
  // where the main program runs (a port access, a clock advance, an idle, a key read),
  // never inside an interrupt handler or a device event. Ignored once the program exits.
  void RequestHalt(int status);
  // Such a point: ends the program there when a halt was requested.
  void HaltPoint();

  // CPU interrupt flag.
  bool InterruptsEnabled() const { return interruptsEnabled_; }
  void SetInterruptsEnabled(bool on);

  // Scene label reported with each retrace (for recordings).
  void SetSceneLabel(std::string label) { scene_ = std::move(label); }
  const std::string& SceneLabel() const { return scene_; }

  Pic& GetPic() { return *pic_; }
  Timer& GetTimer() { return *timer_; }
  Vga& GetVga() { return *vga_; }
  Keyboard& GetKeyboard() { return *keyboard_; }
  std::array<void (*)(), 256> vectors{};
  // Vectors as the program found them, put back by the exit sequence.
  std::array<void (*)(), 256> vectorsAtStart{};
  Dos& GetDos() { return *dos_; }
  // The host's files, or the real disk's in the current directory.
  Files& GetFiles() { return *files_; }

 private:
  [[noreturn]] static void NoMachine();
  // The device whose event comes first (the first added among equals) and its time; null
  // and kNever when none has one.
  Device* NextDue(int64_t& when) const;
  void FireEventsUntil(int64_t target);

  static Machine* current_;

  MachineConfig config_;
  Host& host_;
  int64_t now_ = 0;
  bool interruptsEnabled_ = true;
  bool eventSinceIdle_ = false;  // a device event fired since the last Idle
  bool haltRequested_ = false;
  int haltStatus_ = 0;
  int nesting_ = 0;  // device events and interrupt handlers under way
  std::vector<std::unique_ptr<Device>> devices_;
  // Devices with events besides the timer, the VGA and the card, which the search for the
  // next event asks first, without a virtual call.
  std::vector<Device*> timed_;
  // On the heap (512 KB): a machine must fit on a small stack, a thread's or `ulimit -s 256`.
  std::vector<Device*> ports_ = std::vector<Device*>(65536);
  std::string scene_;
  Pic* pic_ = nullptr;
  Timer* timer_ = nullptr;
  Vga* vga_ = nullptr;
  SoundCard* card_ = nullptr;  // null without a card
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Files> diskFiles_;  // when the host keeps none
  Files* files_ = nullptr;
  std::unique_ptr<Dos> dos_;
};

}  // namespace pc
