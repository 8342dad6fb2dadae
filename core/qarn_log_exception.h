#pragma once
// The log of exceptions caught at the entry of a worker thread: the text, where it
// was caught and the thread's name go to standard output and to the thread-exception
// file that kit::SetThreadExceptionLogPath names. Never throws, so it is safe in any
// catch block.

#include <string>

void QarnLogException(const std::string& message, const std::string& sourcePath, int line) noexcept;

// For the catch-all at a thread's entry: logs the exception being handled with its
// text, or "Unknown exception." when it is not a standard exception. Call only
// inside a catch block.
void QarnLogCurrentException(const std::string& sourcePath, int line) noexcept;
