#pragma once
// The music the intro carries: a four-channel ProTracker "M.K." module composed for it,
// generated at build time from tools/build/module's score. StartMusic writes it out whole.
#include <array>
#include <cstdint>

namespace music {

extern const std::array<uint8_t, 19894> EmbeddedModule;

}  // namespace music
