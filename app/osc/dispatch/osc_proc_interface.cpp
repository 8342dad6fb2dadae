/*
 * Gives handler calls empty default bodies, so a derived handler overrides just the commands it
 * supports and the rest do nothing; reportError is the exception and writes to standard error.
 */
#include "app/osc/dispatch/osc_proc_interface.h"

#include <iostream>

namespace qarn::osc {

void OscProcInterface::stop(std::string, std::string) {}
void OscProcInterface::play(std::string, std::string) {}
void OscProcInterface::fadeOut(std::string, std::string, float) {}
void OscProcInterface::fadeTo(std::string, std::string, float, float, bool) {}
void OscProcInterface::setVolume(float) {}
void OscProcInterface::advance(std::string, std::string) {}
void OscProcInterface::pause(std::string, std::string) {}
void OscProcInterface::advanceEvent(std::string, std::string, std::string) {}

void OscProcInterface::reportError(std::string message, std::string title) {
  // The two newlines are passed as the ending, so a count of held reports lands before the blank
  // line, not after it.
  if (m_throttle) {
    m_throttle->report(title + ": " + message, "\n\n");
    return;
  }
  std::cerr << title << ": " << message << std::endl << "\n";
}

void OscProcInterface::playSfx(std::string, std::string) {}
void OscProcInterface::stopSfx(std::string, std::string) {}
void OscProcInterface::stopAllSfx(std::string) {}
void OscProcInterface::commandReceived(const OscMessage&) {}
void OscProcInterface::fadeSfxTo(std::string, std::string, float, float) {}

}  // namespace qarn::osc
