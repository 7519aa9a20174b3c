#include <array>

#include "frame/frame.h"

namespace frame {

std::span<const Scene> SceneSequence() {
  static constexpr std::array<Scene, 0> kScenes{};
  return kScenes;
}

}  // namespace frame
