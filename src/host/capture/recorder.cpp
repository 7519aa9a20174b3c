/*
 * Records a run into a directory: a timeline row for each graphics retrace, PNGs of the chosen
 * frames, PNGs of text screens with an index, and the sound as a WAV file. The constructor locks
 * the directory, clears an earlier recording and opens the tables; the machine's callbacks then
 * add to them, and OnExit closes them and completes the WAV header. The first file error is kept
 * in error_, which stops further recording and ends the machine, while the scripted host
 * underneath goes on being called.
 */
#include "host/capture/capture.h"
#include "host/capture/png.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "host/system/system.h"
#include "pc/machine.h"

namespace host {

namespace {

// Also the mark by which StartsWithTimelineHeader knows an earlier recording: with other text
// here, directories recorded before would be refused.
constexpr const char* kTimelineHeader = "frame\ttime_us\tscene\n";
constexpr const char* kTextIndexHeader = "screen\ttime_us\tafter_frame\n";

// Lowest byte first whatever the host's own order: 0x1234 in 2 bytes gives 34 12.
void PutLe(uint8_t* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(v >> (8 * i));
}

// The header for 16-bit PCM. It is written twice, with dataBytes 0 when the file is opened and
// with the true count by FinishAudio, so its size must not depend on its values.
std::array<uint8_t, 44> WavHeader(int channels, int rate, uint32_t dataBytes) {
  std::array<uint8_t, 44> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // RIFF counts what follows its first 8 bytes: the other 36 of this header, then the samples.
  PutLe(&h[4], 36 + dataBytes, 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLe(&h[16], 16, 4);
  PutLe(&h[20], 1, 2);  // PCM
  PutLe(&h[22], uint32_t(channels), 2);
  PutLe(&h[24], uint32_t(rate), 4);
  // Bytes a second, at 2 bytes a sample: 44100 Hz in stereo gives 176400.
  PutLe(&h[28], uint32_t(rate * channels * 2), 4);
  PutLe(&h[32], uint32_t(channels * 2), 2);
  PutLe(&h[34], 16, 2);
  std::memcpy(&h[36], "data", 4);
  PutLe(&h[40], dataBytes, 4);
  return h;
}

// The names in an open directory, without "." and "..".
std::vector<std::string> Entries(const platform::Folder& folder, const std::string& path) {
  std::vector<std::string> names;
  int error = 0;
  if (!folder.Names(names, error))
    throw FileError("cannot read " + path + ": " + std::strerror(error));
  return names;
}

// Six digits and ".png", as the recorder names its pictures: "000123.png" passes, "123.png" does
// not. The size test comes first, which keeps the indexing below within the name.
bool IsFrameName(const std::string& name) {
  if (name.size() != 10 || name.compare(6, 4, ".png") != 0) return false;
  for (int i = 0; i < 6; ++i)
    if (name[size_t(i)] < '0' || name[size_t(i)] > '9') return false;
  return true;
}

bool StartsWithTimelineHeader(const platform::Folder& folder) {
  // A FIFO put there since it was looked at gives nothing, never a hang.
  int error = 0;
  int fd = folder.OpenToRead("timeline.tsv", error);
  if (fd < 0) return false;
  // Must stay at least as long as kTimelineHeader, whose length is what gets read into it.
  char head[32] = {};
  long long n = platform::ReadSome(fd, head, std::strlen(kTimelineHeader));
  platform::Close(fd);
  return n == static_cast<long long>(std::strlen(kTimelineHeader)) &&
         std::memcmp(head, kTimelineHeader, size_t(n)) == 0;
}

// A file that is already missing is no error, as a recording without sound has no audio.wav.
void Remove(const platform::Folder& folder, const std::string& name, const std::string& path) {
  int error = 0;
  if (!folder.Remove(name, error) && error != ENOENT)
    throw FileError("cannot remove " + path + ": " + std::strerror(error));
}

// Empties DIR of an earlier recording (frames/ stays); refuses anything else in it.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined += part;
  return joined;
}

// Works in two passes: every entry is checked first, and only when all belong to a recording is
// anything removed. A refusal therefore leaves the directory as it was.
void ClearEarlierRecording(const platform::Folder& folder, const std::string& dir) {
  std::vector<std::string> names = Entries(folder, dir);
  if (names.empty()) return;
  // Throws, as do the two helpers built on it, so the code after a call to any of them may rely on
  // the check having passed.
  auto refuse = [&](const std::string& why) {
    throw FileError(Cat({"cannot record into ", dir, ": ", why}));
  };
  // A link, FIFO or anything else under a recording's names is never taken for one.
  auto refuseKind = [&](const std::string& path, std::string_view kind) {
    refuse(Cat({path, " is ", kind}));
  };
  auto foreign = [&](const std::string& path) {
    refuse(Cat({"it holds ", path, ", which is not part of a recording"}));
  };
  bool hasTimeline = false;
  platform::Folder frames, texts;
  std::vector<std::string> frameNames, textNames;
  for (const std::string& name : names) {
    std::string path = Cat({dir, "/", name});
    std::string kind = NotPlainFile(folder, name);
    if (name == "timeline.tsv" || name == "audio.wav" || name == "text.tsv") {
      if (!kind.empty()) refuseKind(path, kind);
      hasTimeline = hasTimeline || name == "timeline.tsv";
    } else if (name == "frames" || name == "text") {
      platform::Folder& sub = name == "frames" ? frames : texts;
      std::vector<std::string>& pictures = name == "frames" ? frameNames : textNames;
      int error = 0;
      sub = folder.Sub(name, false, error);
      // An empty kind here means a plain file standing where a folder belongs, so the message has
      // to supply the words itself.
      if (!sub.IsOpen()) refuseKind(path, kind.empty() ? "a plain file" : kind);
      for (const std::string& picture : Entries(sub, path)) {
        std::string picturePath = Cat({path, "/", picture});
        if (!IsFrameName(picture)) foreign(picturePath);
        std::string pictureKind = NotPlainFile(sub, picture);
        if (!pictureKind.empty()) refuseKind(picturePath, pictureKind);
        pictures.push_back(picture);
      }
    } else {
      foreign(path);
    }
  }
  // A recording starts with its timeline; only an empty frames/ may stand without one.
  if (!hasTimeline && frameNames.empty() && names.size() == 1 && names[0] == "frames") return;
  if (!hasTimeline || !StartsWithTimelineHeader(folder))
    refuse("it is not empty and holds no earlier recording");
  // The timeline goes last: if a removal fails midway, it still marks the rest as a recording, and
  // a later run can clear it.
  for (const std::string& frame : frameNames) Remove(frames, frame, Cat({dir, "/frames/", frame}));
  for (const std::string& text : textNames) Remove(texts, text, Cat({dir, "/text/", text}));
  Remove(folder, "audio.wav", dir + "/audio.wav");
  Remove(folder, "text.tsv", dir + "/text.tsv");
  Remove(folder, "timeline.tsv", dir + "/timeline.tsv");
}

// Makes (or keeps) the folder name in the recording and opens it, never through a link.
platform::Folder SubFolder(const platform::Folder& folder, const std::string& dir,
                           const char* name) {
  const std::string path = dir + "/" + name;
  int error = 0;
  platform::Folder sub = folder.Sub(name, true, error);
  if (!sub.IsOpen()) {
    std::string kind = NotPlainFile(folder, name);
    // The system's error is given when the name is a directory or has no special kind; otherwise
    // the kind itself explains the failure.
    throw FileError(
        "cannot open " + path + ": " +
        (kind.empty() || kind == "a directory" ? std::strerror(error) : "it is " + kind));
  }
  return sub;
}

}  // namespace

Recorder::Recorder(const std::string& dir, FrameSet frames, std::vector<KeyAt> keys)
    : ScriptedHost(std::move(keys)), dir_(dir), frames_(std::move(frames)) {
  folder_ = OpenDirectory(dir_);
  // Held until the recorder closes DIR: a second run would take this one's files for an
  // earlier recording.
  if (!folder_.TryLock()) throw FileError(dir_ + " is being recorded into by another run");
  // Must come before the files are created, or the new timeline would be taken for an earlier
  // recording's. audio.wav waits for OnAudio, which brings the channels and rate its header needs.
  ClearEarlierRecording(folder_, dir_);
  timeline_ = OutputFile::Create(folder_, "timeline.tsv", dir_ + "/timeline.tsv");
  timeline_.Write(kTimelineHeader);
  framesFolder_ = SubFolder(folder_, dir_, "frames");
  textFolder_ = SubFolder(folder_, dir_, "text");
  textIndex_ = OutputFile::Create(folder_, "text.tsv", dir_ + "/text.tsv");
  textIndex_.Write(kTextIndexHeader);
}

Recorder::~Recorder() = default;

// Keeps only the first error. A null machine means there is nothing left to end, as from OnExit.
void Recorder::Failed(pc::Machine* machine, const FileError& error) {
  if (error_.empty()) error_ = error.what();
  if (machine) EndAtOnce(*machine);
}

// Does nothing without a new screen or after a failure. The index row follows the closed picture,
// so text.tsv lists only pictures that were written.
void Recorder::WriteText(pc::Machine* machine, const std::optional<TextScreens::Shown>& shown) {
  if (!shown || !error_.empty()) return;
  try {
    char name[16];
    std::snprintf(name, sizeof name, "%06u.png", shown->number);
    std::string path = dir_ + "/text/" + name;
    // textPixels_ and png_ are members so that their memory is reused from one picture to the
    // next.
    textPixels_.resize(kTextPictureBytes);
    DrawTextScreen(*shown->screen, textPixels_.data());
    png_.clear();
    if (!EncodeIndexedPng(png_, kTextPictureWidth, kTextPictureHeight, textPixels_.data(),
                          TextPalette()))
      throw FileError("cannot write " + path + ": the picture could not be encoded");
    OutputFile file = OutputFile::Create(textFolder_, name, path);
    file.Write(png_.data(), png_.size());
    file.Close();
    // Room for the longest values: two numbers of 10 digits, a time of 20 characters and three
    // separators make 43, plus the final zero.
    char row[64];
    int n = std::snprintf(row, sizeof row, "%u\t%lld\t%u\n", shown->number,
                          static_cast<long long>(shown->timeNs / 1000), shown->afterFrame);
    textIndex_.Write(row, size_t(n));
  } catch (const FileError& e) {
    Failed(machine, e);
  }
}

void Recorder::OnVideoMode(pc::Machine& machine, uint8_t mode) {
  WriteText(&machine, texts_.OnVideoMode(machine, mode));
}

// The scripted host is called even after a failure; the rest then writes nothing. Text retraces
// end before the timeline, which has rows for graphics frames only.
void Recorder::OnRetrace(pc::Machine& machine, const pc::RetraceView& view) {
  ScriptedHost::OnRetrace(machine, view);
  WriteText(&machine, texts_.OnRetrace(view));
  if (!view.graphics || !error_.empty()) return;
  lastFrame_ = view.frame;
  try {
    char row[96];
    int n = std::snprintf(row, sizeof row, "%u\t%lld\t%.*s\n", view.frame,
                          static_cast<long long>(view.timeNs / 1000), int(view.scene.size()),
                          view.scene.data());
    timeline_.Write(row, size_t(n));
    // The row is already written, so the timeline also covers frames that get no picture.
    if (!frames_.Contains(view.frame)) return;
    char name[16];
    std::snprintf(name, sizeof name, "%06u.png", view.frame);
    std::string path = dir_ + "/frames/" + name;
    png_.clear();
    if (!EncodeIndexedPng(png_, view.pixels, view.dac))
      throw FileError("cannot write " + path + ": the picture could not be encoded");
    OutputFile file = OutputFile::Create(framesFolder_, name, path);
    file.Write(png_.data(), png_.size());
    file.Close();
  } catch (const FileError& e) {
    Failed(&machine, e);
  }
}

bool Recorder::ConsoleWrite(std::string_view text) {
  ScriptedHost::ConsoleWrite(text);
  return WriteConsole(text);
}

// The screen is recorded before the scripted host is asked for the key.
uint16_t Recorder::WaitForKey(pc::Machine& machine) {
  WriteText(&machine, texts_.OnWaitForKey(machine));
  return ScriptedHost::WaitForKey(machine);
}

// The first call creates the file and fixes the channels and rate that FinishAudio puts in the
// header again.
void Recorder::OnAudio(pc::Machine& machine, std::span<const int16_t> samples, int channels,
                       int rate) {
  if (!error_.empty()) return;
  try {
    if (!audio_.IsOpen()) {
      audio_ = OutputFile::Create(folder_, "audio.wav", dir_ + "/audio.wav");
      auto header = WavHeader(channels, rate, 0);
      audio_.Write(header.data(), header.size());
      audioChannels_ = channels;
      audioRate_ = rate;
    }
    samples_.resize(samples.size() * 2);
    // The cast keeps the sample's bits: -2 becomes 0xFFFE, stored as FE FF.
    for (size_t i = 0; i < samples.size(); ++i) PutLe(&samples_[2 * i], uint16_t(samples[i]), 2);
    audio_.Write(samples_.data(), samples_.size());
    // Counted only after the write went through, as this becomes the data length in the header.
    audioBytes_ += samples.size() * 2;
  } catch (const FileError& e) {
    Failed(&machine, e);
  }
}

// Overwrites the 44 bytes at the start with the same header, now holding the real lengths; the
// samples behind it stay in place. Without any sound there is no file to finish.
void Recorder::FinishAudio() {
  if (!audio_.IsOpen()) return;
  auto header = WavHeader(audioChannels_, audioRate_, uint32_t(audioBytes_));
  audio_.WriteAt(0, header.data(), header.size());
  audio_.Close();
}

// The last text screen is written first, while text.tsv is still open for its row.
void Recorder::OnExit(pc::Machine& machine, int) {
  // The program has ended: a failure now ends nothing more, it is only reported.
  WriteText(nullptr, texts_.OnExit(machine));
  try {
    if (timeline_.IsOpen()) timeline_.Close();
    if (textIndex_.IsOpen()) textIndex_.Close();
    // Reached only when both closes succeeded, and passed over if an earlier failure stopped the
    // recording.
    if (error_.empty()) FinishAudio();
  } catch (const FileError& e) {
    Failed(nullptr, e);
  }
}

}  // namespace host
