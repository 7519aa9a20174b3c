#include "host/picture/vector_paths.h"

namespace host {

// A processor with no vector code of ours: the portable code is the best.
const VectorPaths& PortablePaths() {
  static const VectorPaths none;
  return none;
}

const VectorPaths& BestPaths() { return PortablePaths(); }

}  // namespace host
