/*
 * Offers a default-constructed set of vector paths and one extended by what the processor reports.
 */
#include "host/picture/vector_paths.h"

namespace host {

const VectorPaths& PortablePaths() {
  static const VectorPaths none;
  return none;
}

const VectorPaths& BestPaths() {
  // Probed once, on the first call.
  static const VectorPaths best = [] {
    VectorPaths paths;
    if (__builtin_cpu_supports("avx2")) AddAvx2(paths);
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
      AddAvx512(paths);
    return paths;
  }();
  return best;
}

}  // namespace host
