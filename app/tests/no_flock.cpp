// A data folder on a file system that offers no locks on folders, for whole-program
// tests: loaded with LD_PRELOAD, a flock on a folder fails with EOPNOTSUPP, as there, so
// that the program cannot tell that another copy holds its data folder. Locks on files
// (the settings') work as usual. Not instrumented: it is loaded before the sanitizers'
// runtime.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>

extern "C" int flock(int fd, int operation) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using Flock = int (*)(int, int);
  static const auto next = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return next(fd, operation);
}
