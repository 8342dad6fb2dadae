/*
 * Hands caught exceptions to the kit's exception log, working out the text from the exception
 * being handled when the caller has none.
 */
#include "core/qarn_log_exception.h"

#include <exception>

#include "kit/logging.h"

void QarnLogException(const std::string& message, const std::string& sourcePath, int line) noexcept {
  kit::LogException(message, sourcePath, line);
}

void QarnLogCurrentException(const std::string& sourcePath, int line) noexcept {
  try {
    const std::exception_ptr current = std::current_exception();
    if (current) {
      // An exception_ptr does not reveal its type, so rethrowing lets the handlers below choose
      // the text.
      std::rethrow_exception(current);
    }
    QarnLogException("Unknown exception.", sourcePath, line);
  } catch (const std::exception& error) {
    QarnLogException(error.what(), sourcePath, line);
  } catch (...) {
    QarnLogException("Unknown exception.", sourcePath, line);
  }
}
