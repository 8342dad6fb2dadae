#pragma once
// The crash report written when a standard exception ends the run: a header naming the
// application, its version, the time and the machine (its host name only as a hash),
// then one entry per message. Everything is repeated on the console: the header on
// standard error, the entries on standard output.

#include <QList>
#include <QStorageInfo>

#include <cstdint>
#include <exception>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace qarn {

class ErrorLogWriter {
 public:
  // Writes the header at once.
  ErrorLogWriter(std::ostream& out, const std::string& applicationName, const std::string& version);
  ErrorLogWriter(const ErrorLogWriter&) = delete;
  ErrorLogWriter& operator=(const ErrorLogWriter&) = delete;

  void logException(const std::exception& e);
  void logMessage(const std::string& message);

  // The readable name of the exception's dynamic type ("std::runtime_error").
  static std::string exceptionTypeName(const std::exception& e);
  // 64-bit FNV-1a.
  static std::uint64_t fnv1a(std::string_view bytes);
  // The "Mounted Volumes:" lines after the title: "None." or one line per ready volume.
  static void writeMountedVolumes(std::ostream& out, const QList<QStorageInfo>& volumes);

 private:
  void writeHeader();
  static void writeSystemInformation(std::ostream& out);
  static std::int64_t timestamp();

  const bool m_echo = true;
  std::ostream* m_out;
  std::mutex m_lock;
  std::string m_applicationName;
  std::string m_version;
};

// Replaces "<dataDirectory>/qarn_cv_error_log.txt" with the report of this exception. A
// file that cannot be written gets nothing; the console still shows the report.
void WriteErrorLogFile(const std::string& dataDirectory, const std::string& applicationName, const std::string& version,
                       const std::exception& e);

}  // namespace qarn
