// Linked into every test program that starts a QML engine: the process gets an empty
// cache folder of its own (XDG_CACHE_HOME), removed when it ends. Qt writes its shader
// and QML caches in place, so programs started side by side on one shared cache read
// each other's half-written files; and a warm cache hides what a new machine sees.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateCache {
 public:
  PrivateCache() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
      base = "/tmp";
    }
    std::string pattern = (base / "qarn-test-cache-XXXXXX").string();
    // Without a folder of its own the test runs on the user's cache, as before.
    if (mkdtemp(pattern.data()) != nullptr) {
      m_path = pattern;
      setenv("XDG_CACHE_HOME", m_path.c_str(), 1);
    }
  }
  ~PrivateCache() {
    if (!m_path.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_path, ignored);
    }
  }
  PrivateCache(const PrivateCache&) = delete;
  PrivateCache& operator=(const PrivateCache&) = delete;

 private:
  std::string m_path;
};

// Made before main, so before any Qt object reads the variable.
const PrivateCache kPrivateCache;

}  // namespace
