/*
 * Runs the launcher once; an out-of-memory error that escapes it becomes a diagnostic and exit
 * status 1.
 */
#include <cstdio>
#include <new>

#include "rumel/rumel.h"

namespace {
constexpr int kOutOfMemoryStatus = 1;
}

int main() {
  try {
    rumel();
  } catch (const std::bad_alloc&) {
    std::fputs("Operating system error: Not enough memory\nMemory allocation failed\n", stderr);
    return kOutOfMemoryStatus;
  }
  return 0;
}
