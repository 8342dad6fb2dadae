#pragma once
// The target tempo against the actual tempo: both and their difference in percent
// go to the user interface (notify::guiDispatcher) whenever either changes. The
// target arrives as notify::names::reportTargetTempo from the update publisher, the
// actual tempo as reportActualTempo (which nothing sends yet).
//
// While the target is 0 no difference is sent (it would divide by zero).

#include <mutex>

class TempoDifference {
 public:
  TempoDifference();
  TempoDifference(const TempoDifference&) = delete;
  TempoDifference& operator=(const TempoDifference&) = delete;
  ~TempoDifference();

  void SetTargetBpm(double bpm);
  void SetActualBpm(double bpm);
  double GetTargetBpm();
  double GetActualBpm();

  // Nearest integer, halves away from zero.
  static int Round(double value);

 private:
  void CalculateAndSendError();

  std::mutex m_mutex;
  double m_targetBpm = 120.0;
  double m_actualBpm = 120.0;
};
