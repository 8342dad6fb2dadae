#pragma once
// printf-style formatting into a std::string. The format is always a literal of the
// program, so the compiler checks its arguments.

#include <cstdarg>
#include <string>

namespace kit {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace kit
