#pragma once
// What a remote command does: the dispatcher decodes a message and calls one of
// these. Levels are linear gains (1.0 = full), times in seconds unless named.

#include "app/osc/codec/osc_message.h"
#include "app/osc/dispatch/osc_report_throttle.h"

#include <string>

namespace qarn::osc {

class OscProcInterface {
 public:
  OscProcInterface() = default;
  OscProcInterface(const OscProcInterface&) = delete;
  OscProcInterface& operator=(const OscProcInterface&) = delete;

  virtual void stop(std::string show, std::string song);
  virtual void play(std::string show, std::string song);
  virtual void fadeOut(std::string show, std::string song, float seconds);
  virtual void fadeTo(std::string show, std::string song, float seconds, float level, bool gotoNextSong);
  virtual void setVolume(float level);
  virtual void advance(std::string show, std::string song);
  virtual void pause(std::string show, std::string song);
  virtual void advanceEvent(std::string show, std::string song, std::string eventId);
  // Writes "<title>: <message>" and an empty line to standard error, through the
  // report throttle when one is set (at most one report a second).
  virtual void reportError(std::string message, std::string title);
  virtual void playSfx(std::string show, std::string effectId);
  virtual void stopSfx(std::string show, std::string effectId);
  virtual void stopAllSfx(std::string show);
  // Every message, before it is decoded.
  virtual void commandReceived(const OscMessage& message);
  virtual void fadeSfxTo(std::string show, std::string effectId, float level, float milliseconds);
  virtual ~OscProcInterface() = default;

  // The throttle the default reportError writes through; null (the default) writes
  // every report. The throttle must outlive this handler (the server owns both).
  void setReportThrottle(OscReportThrottle* throttle) { m_throttle = throttle; }

 private:
  OscReportThrottle* m_throttle = nullptr;
};

}  // namespace qarn::osc
