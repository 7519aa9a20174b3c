/*
 * Plays 16-bit sound through a PulseAudio server on the caller's own thread, running the client
 * library's main loop by hand. Opening waits for the context and then the stream to become ready.
 * After that each visit goes through Update, which runs the loop's pending work, and Hand, which
 * moves frames from the ring into the stream and sends them. Loop, context and stream are made in
 * that order, and Close undoes them in reverse, also after a failed step of opening.
 */
#include "host/sound/pulse_output.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace host {

namespace {

// Long enough for a server started on demand; a server that says nothing for longer is
// taken as none, and SDL's output is tried.
constexpr auto kConnectTimeout = std::chrono::seconds(3);

// Runs the loop, waiting, until ready() or failed() or the time is up: whether ready.
template <typename Ready, typename Failed>
bool WaitFor(pa_mainloop* loop, Ready ready, Failed failed) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so a server that keeps sending events without getting ready can't stretch the
  // wait.
  const auto deadline = Clock::now() + kConnectTimeout;
  while (!ready()) {
    if (failed()) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    // A negative timeout would make the poll below block with no limit.
    if (left <= 0) return false;
    if (pa_mainloop_prepare(loop, int(left)) < 0 || pa_mainloop_poll(loop) < 0 ||
        pa_mainloop_dispatch(loop) < 0)
      return false;
  }
  return true;
}

}  // namespace

bool PulseOutput::Wanted() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  // A variable set but empty counts as unset.
  return driver == nullptr || *driver == '\0' || std::strcmp(driver, "pulseaudio") == 0 ||
         std::strcmp(driver, "pulse") == 0;
}

bool PulseOutput::Answers() {
  // Its destructor closes the connection on return.
  PulseOutput probe;
  return probe.Connect();
}

// Overwrites the pointers without releasing them, so nothing may be open on entry.
bool PulseOutput::Connect() {
  loop_ = pa_mainloop_new();
  if (!loop_) return false;
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "talux");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "talux");
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
  context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "talux", properties);
  // The context keeps its own copy of the list.
  pa_proplist_free(properties);
  // This only begins the connection; the handshake goes on in the loop that WaitFor runs.
  if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    Close();
    return false;
  }
  const bool connected = WaitFor(
      loop_, [&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
      [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); });
  if (!connected) Close();
  return connected;
}

bool PulseOutput::Open(int channels, int rate, size_t buffer, size_t request) {
  Close();
  if (channels < 1 || channels > 2 || rate <= 0 || !Connect()) return false;
  const pa_sample_spec spec{PA_SAMPLE_S16NE, uint32_t(rate), uint8_t(channels)};
  frameBytes_ = pa_frame_size(&spec);
  stream_ = pa_stream_new(context_, "talux", &spec, nullptr);
  if (!stream_) {
    Close();
    return false;
  }
  pa_stream_set_underflow_callback(stream_, RanDry, this);
  // The server's device holds a request's worth, and asks for more as each has played; the
  // server starts to play once it holds all but that.
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  // The server counts in bytes: 1000 stereo frames are 4000.
  attr.tlength = uint32_t(buffer * frameBytes_);
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(request * frameBytes_);
  attr.fragsize = uint32_t(-1);
  const auto flags = pa_stream_flags_t(PA_STREAM_EARLY_REQUESTS);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    Close();
    return false;
  }
  const bool playing = WaitFor(
      loop_, [&] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
      [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); });
  const pa_buffer_attr* got = playing ? pa_stream_get_buffer_attr(stream_) : nullptr;
  if (!got) {
    Close();
    return false;
  }
  // The server may grant another length than asked, and Queued must count from the granted one.
  bufferFrames_ = got->tlength / frameBytes_;
  // An underrun left over from an earlier stream must not restart the ring.
  ranDry_ = false;
  return true;
}

void PulseOutput::Close() {
  if (stream_) {
    // Taken off first, so the callback can't reach this object while the stream is torn down.
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_mainloop_free(loop_);
  stream_ = nullptr;
  context_ = nullptr;
  loop_ = nullptr;
}

// Called from within the loop, on the thread that runs it, so a plain flag will do; Update acts on
// it.
void PulseOutput::RanDry(pa_stream* /*stream*/, void* self) {
  static_cast<PulseOutput*>(self)->ranDry_ = true;
}

bool PulseOutput::Dispatch(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    const int dispatched = pa_mainloop_iterate(loop_, 0, nullptr);
    if (dispatched < 0) return false;
    if (dispatched == 0) break;
  }
  // A lost server shows in these states even when the loop itself reports no error.
  return pa_context_get_state(context_) == PA_CONTEXT_READY &&
         pa_stream_get_state(stream_) == PA_STREAM_READY;
}

bool PulseOutput::Update(SoundRing& ring) {
  // Each round reads at most a packet; a handful come between two retraces.
  if (!stream_ || !Dispatch(64)) return false;
  // Read and cleared together: several underruns between two visits restart the ring once.
  if (std::exchange(ranDry_, false)) ring.Restart();
  return true;
}

size_t PulseOutput::Room() const {
  const size_t asked = pa_stream_writable_size(stream_);
  // The library returns size_t(-1) on error, which would otherwise pass for an enormous request.
  return asked == size_t(-1) ? 0 : asked / frameBytes_;
}

size_t PulseOutput::Queued() const {
  // The server can ask for more than its buffer length, and the min keeps the subtraction from
  // wrapping: of 2000 frames, room for 500 leaves 1500 queued, room for 2100 leaves 0.
  return stream_ ? bufferFrames_ - std::min(Room(), bufferFrames_) : 0;
}

bool PulseOutput::Write(SoundRing& ring, size_t frames) {
  while (frames > 0) {
    void* data = nullptr;
    size_t bytes = frames * frameBytes_;
    // May offer less space than asked, hence the loop: 1000 frames wanted with space for 600 leave
    // 400 for the next turn.
    if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data) return false;
    const size_t n =
        ring.Take({static_cast<int16_t*>(data), bytes / frameBytes_ * ring.Channels()});
    // The ring gives nothing while it is priming; the write already begun is cancelled, and that
    // counts as success.
    if (n == 0) return pa_stream_cancel_write(stream_) == 0;
    if (pa_stream_write(stream_, data, n * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE) < 0)
      return false;
    frames -= n;
  }
  return true;
}

// With no frames to write the loop still gets its round, so a broken connection is noticed here
// too.
bool PulseOutput::Hand(SoundRing& ring) {
  // Sent at once, not at the next visit: one round writes what was just queued; whatever
  // the server says back is read at the next visit.
  return stream_ && Write(ring, std::min(Room(), ring.Frames())) && Dispatch(1);
}

bool PulseOutput::Cork(bool corked) {
  if (!stream_) return false;
  pa_operation* operation = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr);
  if (!operation) return false;
  // The request is only sent, and the reply read, while the loop runs; a timeout returns false
  // just as a lost stream does.
  const bool done = WaitFor(
      loop_, [&] { return pa_operation_get_state(operation) == PA_OPERATION_DONE; },
      [&] {
        return pa_operation_get_state(operation) == PA_OPERATION_CANCELLED ||
               !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
      });
  pa_operation_unref(operation);
  return done;
}

}  // namespace host
