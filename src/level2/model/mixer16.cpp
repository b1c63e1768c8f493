/*
 * With SSE2, the first call fixes the choice in a static, so setting QUIBRA_SCALAR later in the
 * process changes nothing.
 */
#include "level2/model/mixer16.h"

#include <cstdlib>
#include <cstring>

namespace quibra::level2 {

bool mixer16_vectors() {
#if defined(__SSE2__)
  static const bool use = [] {
    const char* scalar = std::getenv("QUIBRA_SCALAR");
    return __builtin_cpu_supports("sse2") && !(scalar != nullptr && std::strcmp(scalar, "1") == 0);
  }();
  return use;
#else
  return false;
#endif
}

}  // namespace quibra::level2
