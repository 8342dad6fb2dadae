// A data folder on a file system that offers no locks, for whole-program tests: loaded
// with LD_PRELOAD, every flock fails with EOPNOTSUPP, as there. Not instrumented: it is
// loaded before the sanitizers' runtime.
#include <cerrno>

extern "C" int flock(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}
