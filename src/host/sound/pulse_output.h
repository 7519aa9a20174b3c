#pragma once
// The sound straight to a PulseAudio server (PipeWire's answers the same), written by the
// thread that makes it. The server's requests are read and met only when that thread comes
// by anyway (at every retrace), so no thread of ours wakes for the server in between: the
// server's own buffer is made deep enough to play through from one visit to the next with
// room to spare. Nothing here locks; one thread at a time.
#include <cstddef>
#include <cstdint>

#include "host/sound/sound.h"

struct pa_context;
struct pa_mainloop;
struct pa_stream;

namespace host {

class PulseOutput {
 public:
  // Whether the sound goes this way: SDL_AUDIODRIVER unset or naming PulseAudio. Any other
  // driver named there is SDL's to open.
  static bool Wanted();
  // Whether a server answers (a few seconds at most), without opening a stream on it.
  static bool Answers();

  PulseOutput() = default;
  ~PulseOutput() { Close(); }
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  // Connects and opens a stream of channels (1 or 2) 16-bit samples at rate. The server
  // holds up to buffer frames and asks for more in requests of request frames, which its
  // device holds. Waits a few seconds at most; false, with nothing open, when there is no
  // server or it would not play.
  bool Open(int channels, int rate, size_t buffer, size_t request);
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }

  // Reads what the server has said since the last visit; false when it has gone (Close
  // then). A server that ran dry meanwhile restarts the ring.
  bool Update(SoundRing& ring);
  // The frames written that the server has not yet asked to be followed by more, as of
  // Update: what it holds still to play, less its device's own share.
  size_t Queued() const;
  // Writes as much of the ring as the server asks for, and sends it; false when the server
  // has gone (Close then).
  bool Hand(SoundRing& ring);
  // Stops the stream where it is, keeping what the server holds, or starts it again there;
  // waits a few seconds at most for the server to say it did. False when it has gone.
  bool Cork(bool corked);

 private:
  // Connects to the server; false, with nothing open, when none answers.
  bool Connect();
  // Runs the main loop's ready work without waiting, rounds times at most (until none is
  // left); false on a broken connection.
  bool Dispatch(int rounds);
  // The frames the server asks for.
  size_t Room() const;
  // Hands the server up to frames from the ring; false on a broken stream.
  bool Write(SoundRing& ring, size_t frames);
  static void RanDry(pa_stream* stream, void* self);

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  size_t frameBytes_ = 0, bufferFrames_ = 0;
  bool ranDry_ = false;
};

}  // namespace host
