/*
 * Writes diagnostics to the console and appends thread exceptions to an optional file. The verbose
 * switch is an atomic that LogFilter reads without a lock, while the exception log's path and its
 * file writes share one mutex. All three live in function-local statics, so each is ready at its
 * first use, even during static initialisation elsewhere.
 */
#include "kit/logging.h"

#include <execinfo.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>

#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/thread_names.h"

namespace kit {
namespace {

// The environment is read once, at the first call; SetVerboseLogging also comes through here, so
// its value overwrites the environment's and stays.
std::atomic<bool>& Verbose() {
  static std::atomic<bool> verbose{[] {
    const char* env = std::getenv("QARN_VERBOSE_LOG");
    return env != nullptr && *env != '\0';
  }()};
  return verbose;
}

std::mutex& ExceptionLogMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& ExceptionLogPath() {
  static std::string path;
  return path;
}

std::string Timestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

std::string CreateFailureMessage(const std::string& sourceFile, int line, const std::string& callText,
                                 const std::string& errorText) {
  std::string message = sourceFile + " line " + std::to_string(line) + ": " + callText + " failed";
  if (!errorText.empty()) {
    message += ": " + errorText;
  }
  return message;
}

void SetVerboseLogging(bool on) { Verbose() = on; }

void LogFilter(LogLevel level, const std::string& sourceFile, int line, const std::string& text, bool always) {
  if (!always && !Verbose()) {
    return;
  }
  CoutBuffer out;
  out << (level == LogLevel::Attempt ? "Attempting " : "Succeeded ") << text;
  if (!sourceFile.empty()) {
    out << " (" << sourceFile << " line " << line << ")";
  }
  out << endl;
}

void LogFilter(LogLevel level, const std::string& text) { LogFilter(level, std::string(), 0, text, false); }

void SetThreadExceptionLogPath(const std::string& path) {
  std::scoped_lock lock(ExceptionLogMutex());
  ExceptionLogPath() = path;
}

std::string GetThreadExceptionLogPath() {
  std::scoped_lock lock(ExceptionLogMutex());
  return ExceptionLogPath();
}

void LogException(const std::string& text, const std::string& sourceFile, int line) noexcept {
  try {
    std::string thread = threadNames.GetNameOfCurrentThread();
    const std::string entry =
        "EXCEPTION in thread \"" + thread + "\" at " + sourceFile + " line " + std::to_string(line) + ": " + text;
    // The console line goes out before the file is tried, so a file that cannot be opened costs
    // only the file entry.
    WriteLine(entry);
    // Held through the append, so entries of two threads cannot mix and the path cannot change
    // between the check and the open.
    std::scoped_lock lock(ExceptionLogMutex());
    if (!ExceptionLogPath().empty()) {
      std::ofstream file(ExceptionLogPath(), std::ios::app);
      if (file) {
        file << Timestamp() << ' ' << entry << '\n';
      }
    }
  } catch (...) {
    // Logging an exception must never raise another.
  }
}

void PrintStackTrace(int frames) {
  // A negative count cast to size_t would ask for a huge array.
  if (frames <= 0) {
    return;
  }
  std::unique_ptr<void*[]> addresses(new void*[static_cast<size_t>(frames)]);
  const int count = backtrace(addresses.get(), frames);
  // backtrace_symbols returns one malloc'd block that holds the strings too, so a single free
  // releases all; on failure it is null and frames print as "?".
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(addresses.get(), count), &std::free);
  CoutBuffer out;
  out << "Stack trace (" << count << " frames):";
  for (int i = 0; i < count; ++i) {
    out << "\n  #" << i << ' ' << (symbols ? symbols.get()[i] : "?");
  }
  out << endl;
}

}  // namespace kit
