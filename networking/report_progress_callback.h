#pragma once
// What the TCP client reports while it works; implemented by its user.

#include <cstdint>
#include <string>

namespace qarn::networking {

class IReportProgressCallback {
 public:
  virtual ~IReportProgressCallback() = default;
  // A text for the user.
  virtual void ReportProgress(const std::string& message) = 0;
  // Bytes done of a total; the client passes an empty name.
  virtual void ReportProgress(std::string name, uint64_t done, uint64_t total) = 0;
};

}  // namespace qarn::networking
