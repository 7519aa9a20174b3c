#pragma once
// What the music's tests share: the console's lines, a machine in a folder, the module file.
#include <filesystem>
#include <string>
#include <string_view>

#include "pc/machine.h"
#include "testkit/testkit.h"

inline constexpr std::string_view kFound = "Sound card detected successfully.\n";
inline constexpr std::string_view kErrorBlock =
    "\n"
    "Error creating temporary file !\n"
    "Try run this intro on non-readonly drive.\n"
    "Intro will continue, but only without sound.\n"
    "\n"
    "Press any key.\n";

inline pc::MachineConfig Config(pc::CardType type, const testkit::TempDir& dir) {
  pc::MachineConfig config;
  config.card = pc::DefaultCard(type);
  config.currentDirectory = dir.path();
  return config;
}

inline std::string ModulePath(const testkit::TempDir& dir) { return dir.path() + "/talux.mod"; }

// Whether anything stands under the name, a link itself included.
inline bool Exists(const std::string& path) {
  return std::filesystem::symlink_status(path).type() != std::filesystem::file_type::not_found;
}
