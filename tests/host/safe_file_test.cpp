#include "host/system/system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "safe_file_cases.h"
#include "testkit/testkit.h"

namespace {

using host::FileError;
using host::OutputFile;

TEST(OutputFile, WritesAcrossItsBufferAndAtAnOffset) {
  testkit::TempDir dir;
  std::string path = dir.path() + "/out.bin";
  std::string big(200'000, 'x'), expected;
  {
    OutputFile file = OutputFile::Create(path);
    for (int i = 0; i < 1000; ++i) file.Write("0123456789");  // many small writes
    file.Write(big.data(), big.size());                       // one larger than the buffer
    file.Write("end");
    file.WriteAt(2, "AB", 2);  // a header filled in last
    file.Close();
  }
  for (int i = 0; i < 1000; ++i) expected += "0123456789";
  expected += big + "end";
  expected.replace(2, 2, "AB");
  EXPECT_EQ(Slurp(path), expected);
  // A file that exists is never created again by default.
  EXPECT_THROW(OutputFile::Create(path), FileError);
}

}  // namespace
