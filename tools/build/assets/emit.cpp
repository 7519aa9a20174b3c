/*
 * Writes a generated source in three steps on one FILE: BeginSource() opens the namespace,
 * EmitBytes() adds arrays and EndSource() closes it. Write errors are not checked until that last
 * call.
 */
#include "emit.h"

namespace assettools {

std::FILE* BeginSource(const std::string& out, const std::string& from, const char* include) {
  std::FILE* f = std::fopen(out.c_str(), "w");
  if (!f) return nullptr;
  std::fprintf(f, "// Generated from %s by the asset tools; edit the source, not this file.\n",
               from.c_str());
  std::fprintf(f, "#include \"%s\"\n\nnamespace assets {\n\n", include);
  return f;
}

void EmitBytes(std::FILE* f, const char* symbol, const char* sizeExpression,
               std::span<const uint8_t> bytes) {
  std::fprintf(f, "const std::array<uint8_t, %s> %s = {\n", sizeExpression, symbol);
  // Breaks after 16 values and after the last one, so 20 bytes give lines of 16 and 4.
  for (size_t i = 0; i < bytes.size(); ++i)
    std::fprintf(f, "%s%u,%s", i % 16 ? " " : "    ", unsigned(bytes[i]),
                 i % 16 == 15 || i + 1 == bytes.size() ? "\n" : "");
  std::fprintf(f, "};\n\n");
}

bool EndSource(std::FILE* f) {
  std::fprintf(f, "}  // namespace assets\n");
  // Read before fclose(), which ends the stream's life; fclose() itself can still fail while
  // flushing.
  const bool ok = !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

}  // namespace assettools
