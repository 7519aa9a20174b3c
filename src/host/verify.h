#pragma once
// --verify FILE: whether a video is a faithful capture of the program's show. The file's
// own comment says how its show was made (the card, seed and keys, as --video writes it);
// the show runs again headless that way, each frame (the show's and the text screens
// around it, as VideoTimeline orders them) is drawn as --video draws it at the file's size,
// and each is compared with the file's frame at the same time:
//   lossless files (FFV1; PCM or FLAC)  every pixel and every sample exactly, the frames
//                                        and the sound at their times;
//   sharing files (H.264 or VP9; AAC or Opus)  each frame against the same picture in 4:2:0
//                                        at least kLossyFramePsnr dB, and the sound as a
//                                        whole at least kLossyAudioSnr dB above the
//                                        difference, with no tenth of a second of sound
//                                        below kLossyBlockSnr dB.
// One line on standard output ("verified: 7990 of 7990 frames (7617 of the show, 373 of text
// screens), audio exact", or the first frame or sample that differs); the status is 0 when the file
// is faithful, else 1. A file that cannot be read, or that talux did not write, is one line on
// standard error and status 1.
#include <string>

namespace host {

inline constexpr double kLossyFramePsnr = 30.0;
inline constexpr double kLossyAudioSnr = 20.0;
inline constexpr double kLossyBlockSnr = 3.0;

// version: this program's, named beside a difference when the file's was another.
int VerifyVideo(const std::string& path, const std::string& version);

}  // namespace host
