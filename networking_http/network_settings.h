#pragma once
// The show server's settings for this process. There is no public show server: its
// address comes from the show's record or the user's settings and is empty by
// default, which means offline (every request answers status 0 without touching the
// network). The program sets these once at start-up; clients read them when they are
// made (addresses) or when they send (time-outs). Thread-safe.

#include <chrono>
#include <string>

namespace qarn::networking {

struct NetworkSettings {
  // Scheme and host of the API, no trailing slash; empty: offline.
  std::string apiBaseUrl;
  // Base of the server's test endpoint; empty: offline.
  std::string testBaseUrl;
  // Longest silence an API call waits for before it gives up with status 0.
  std::chrono::milliseconds apiTimeout{30'000};
  // Longest time one whole API call may take, its upload included, however steadily
  // the server keeps sending.
  std::chrono::milliseconds apiCallDeadline{120'000};
  // Longest time one whole file download may take; a slow link can raise it.
  std::chrono::milliseconds downloadTimeout{300'000};
};

NetworkSettings GetNetworkSettings();
void SetNetworkSettings(const NetworkSettings& settings);

}  // namespace qarn::networking
