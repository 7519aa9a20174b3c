#include "effects/starfield.h"
#include "frame/announcement.h"
#include "frame/frame.h"
#include "frame/opening.h"

namespace frame {

namespace {

// The starfield stops on a key without reporting it: the next scene's test sees the key.
bool StarfieldScene() {
  effects::StarfieldTitle();
  return false;
}

}  // namespace

std::span<const Scene> SceneSequence() {
  static constexpr Scene kScenes[] = {
      {"LogoDrop", LogoDrop},
      {"NestSwing", NestSwing},
      {"EggThrows", EggThrows},
      {"HenLanding", HenLanding},
      {"EggSlide", EggSlide},
      {"PaletteTint", PaletteTint},
      {"StarfieldTitle", StarfieldScene},
      {"Announcement", Announcement},
      {"RollingWaves", RollingWaves},
  };
  return kScenes;
}

}  // namespace frame
