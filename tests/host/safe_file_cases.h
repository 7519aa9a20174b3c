#pragma once
// What the output files' tests share: reading and writing a whole file, and the table of
// what may already stand under a name, each system's own kinds in it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/system/system.h"

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct StandingCase {
  const char* what;
  std::function<void(const std::string&)> plant;  // nothing for a name the system holds
  const char* name;                               // the name, when not one of the test's
  const char* kind;                               // what NotPlainFile says, "" for a file
  bool replaceable;                               // Existing::kReplace takes its place
};

// Each case under each way of creating, in folder: the file is made only where it may
// be, a refusal names the file and what stands there, and target ("the user's", which a
// plant may lead to) is never written through.
inline void ExpectNeverWrittenThrough(const std::string& folder, const std::string& target,
                                      const std::vector<StandingCase>& cases) {
  int n = 0;
  for (const StandingCase& c : cases) {
    for (host::Existing existing : {host::Existing::kRefuse, host::Existing::kReplace}) {
      Spit(target, "the user's");
      std::string path = folder + "/" + (c.name ? c.name : "f" + std::to_string(n++));
      if (c.plant) c.plant(path);
      EXPECT_EQ(host::NotPlainFile(path), c.kind) << c.what;
      bool made = false;
      try {
        host::OutputFile file = host::OutputFile::Create(path, existing);
        file.Write("new");
        file.Close();
        made = true;
      } catch (const host::FileError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.kind), std::string::npos) << message;
      }
      EXPECT_EQ(made, existing == host::Existing::kReplace && c.replaceable) << c.what;
      if (made) {
        EXPECT_EQ(Slurp(path), "new");
      }
      EXPECT_EQ(Slurp(target), "the user's") << c.what;
    }
  }
}
