/*
 * Turns each call on the handler into one line of text and appends it to one of three lists in a
 * shared log, so a test can compare whole sequences of exact strings. In the calls list, arguments
 * stand in the order of the call and empty ones are left blank, as in play(,). The log has no
 * lock, so calls and reads must not overlap between threads.
 */
#pragma once
// A handler that writes every call down as text ("fadeTo(show,12,2.000,0.501,0)"),
// into a log that outlives it (the server or dispatcher owns the handler).

#include "app/osc/dispatch/osc_proc_interface.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qarn::osc::test {

struct OscCallLog {
  std::vector<std::string> calls;
  std::vector<std::string> messages;  // every message as "address arg arg"
  std::vector<std::string> errors;    // "title: message"
};

class RecordingOscHandler : public OscProcInterface {
 public:
  // The log must not be null, as the methods write through it unchecked.
  explicit RecordingOscHandler(std::shared_ptr<OscCallLog> log) : m_log(std::move(log)) {}

  void stop(std::string show, std::string song) override { add("stop(" + show + "," + song + ")"); }
  void play(std::string show, std::string song) override { add("play(" + show + "," + song + ")"); }
  void fadeOut(std::string show, std::string song, float seconds) override {
    add("fadeOut(" + show + "," + song + "," + num(seconds) + ")");
  }
  void fadeTo(std::string show, std::string song, float seconds, float level, bool next) override {
    add("fadeTo(" + show + "," + song + "," + num(seconds) + "," + num(level) + "," + (next ? "1" : "0") + ")");
  }
  void setVolume(float level) override { add("setVolume(" + num(level) + ")"); }
  void advance(std::string show, std::string song) override { add("advance(" + show + "," + song + ")"); }
  void pause(std::string show, std::string song) override { add("pause(" + show + "," + song + ")"); }
  void advanceEvent(std::string show, std::string song, std::string id) override {
    add("advanceEvent(" + show + "," + song + "," + id + ")");
  }
  // Goes to errors, not calls, with the title first although it is the second parameter.
  void reportError(std::string message, std::string title) override { m_log->errors.push_back(title + ": " + message); }
  void playSfx(std::string show, std::string id) override { add("playSfx(" + show + "," + id + ")"); }
  void stopSfx(std::string show, std::string id) override { add("stopSfx(" + show + "," + id + ")"); }
  void stopAllSfx(std::string show) override { add("stopAllSfx(" + show + ")"); }
  void commandReceived(const OscMessage& message) override {
    // A message without arguments is the address alone. Strings are not quoted, so one argument "a
    // b" reads the same as two arguments a and b.
    std::string line(message.address);
    for (const OscParam& p : message.params) {
      line += " " + p.toString();
    }
    m_log->messages.push_back(line);
  }
  void fadeSfxTo(std::string show, std::string id, float level, float ms) override {
    add("fadeSfxTo(" + show + "," + id + "," + num(level) + "," + num(ms) + ")");
  }

 private:
  static std::string num(float v) {
    char text[64];
    // Three decimals hide float noise, so 0.50119 becomes 0.501. The longest finite float takes 44
    // characters and the terminator, which fits in 64.
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
    return text;
  }
  void add(std::string call) { m_log->calls.push_back(std::move(call)); }

  std::shared_ptr<OscCallLog> m_log;
};

}  // namespace qarn::osc::test
