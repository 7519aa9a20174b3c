#pragma once
// Writing generated C++ sources for namespace assets.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace assettools {

// Opens out, writes the banner comment naming where the data came from and the include;
// null when the file cannot be made.
std::FILE* BeginSource(const std::string& out, const std::string& from, const char* include);
// "const std::array<uint8_t, type> symbol = {...};" sixteen bytes a line.
void EmitBytes(std::FILE* f, const char* symbol, const char* sizeExpression,
               std::span<const uint8_t> bytes);
// Closes the namespace and the file; false when anything failed to be written.
bool EndSource(std::FILE* f);

}  // namespace assettools
