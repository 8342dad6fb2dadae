#pragma once
// Diagnostics beyond plain lines: attempts and successes of guarded system calls,
// the thread-exception log, and stack traces.

#include <string>

namespace kit {

enum class LogLevel { Attempt, Success };
inline constexpr LogLevel LogAttempt = LogLevel::Attempt;
inline constexpr LogLevel LogSuccess = LogLevel::Success;

// Attempts and successes are routine and would flood the console, so they are
// written only when verbose logging is on (SetVerboseLogging, or the environment
// variable QARN_VERBOSE_LOG set to a non-empty value) or when `always` is true.
void LogFilter(LogLevel level, const std::string& sourceFile, int line, const std::string& text, bool always = false);
void LogFilter(LogLevel level, const std::string& text);
void SetVerboseLogging(bool on);

// Where uncaught exceptions of worker threads are appended; empty turns the file off.
void SetThreadExceptionLogPath(const std::string& path);
std::string GetThreadExceptionLogPath();

// Logs an exception text with where it was caught and the calling thread's name,
// to the console and to the thread-exception log when one is set. Never throws.
void LogException(const std::string& text, const std::string& sourceFile, int line) noexcept;

// Writes up to `frames` frames of the calling thread's stack to the console.
void PrintStackTrace(int frames);

}  // namespace kit
