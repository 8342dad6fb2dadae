/*
 * Carries out remote commands on the player and the effects. Commands that name a show or a song
 * are first filtered: one meant for another show is dropped silently, and an empty name matches
 * whatever is current. Transport commands call the player directly, while fades are only signalled
 * for others to perform. Where playback starts or moves on, a further signal usually asks for the
 * queued OSC cues to be played, after the player has been told to run.
 */
#include "app/osc/player/qarn_osc_callbacks.h"

#include "app/osc/dispatch/osc_address.h"
#include "app/osc/player/sfx_controller_effect_player.h"
#include "player_core/interface.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace qarn {

namespace {

// Remote fades last at most 10 s; a negative time means at once.
float fadeMilliseconds(float seconds) { return std::clamp(seconds, 0.0f, 10.0f) * 1000.0f; }

}  // namespace

// m_showToken is computed from m_showName, not from the moved-from parameter, so m_showName must
// stay declared before it.
QarnOscCallbacks::QarnOscCallbacks(std::shared_ptr<Interface> interface, std::string showName,
                                   std::unique_ptr<OscEffectPlayer> effects)
    : m_interface(std::move(interface)),
      m_showName(std::move(showName)),
      m_showToken(osc::toOscToken(m_showName)),
      m_effects(effects ? std::move(effects) : std::make_unique<SfxControllerEffectPlayer>()) {}

// The comparison is with the token form of the show's name, so a command carrying the raw name
// matches only when both forms are equal.
bool QarnOscCallbacks::isThisShow(const std::string& show) const { return show.empty() || show == m_showToken; }

bool QarnOscCallbacks::isCurrentSong(const std::string& song) const {
  return song.empty() || song == m_interface->GetCurrentSongNumber();
}

void QarnOscCallbacks::stop(std::string show, std::string song) {
  if (isThisShow(show) && isCurrentSong(song)) {
    m_interface->Stop();
  }
}

// Naming the current song, or none, restarts it: it is stopped first and then played. Any other
// name is treated as a song to load.
void QarnOscCallbacks::play(std::string show, std::string song) {
  if (!isThisShow(show)) {
    return;
  }
  if (isCurrentSong(song)) {
    m_interface->Stop();
    m_interface->Play();
    emit RequestPlayQueudOscEvents();
  } else {
    playNamedSong(song);
  }
}

void QarnOscCallbacks::playNamedSong(const std::string& song) {
  try {
    if (!m_interface->SongExists(song)) {
      // Caught just below, so an unknown song is reported the same way as a failure while loading
      // or playing.
      throw std::runtime_error("Song " + song + " does not exist.");
    }
    m_interface->LoadSong(m_interface->GetActualSongNumber(song));
    m_interface->Play();
    emit RequestPlayQueudOscEvents();
  } catch (const std::exception& e) {
    reportError(e.what(), "OSC was unable to load and play the specified song number");
  }
}

void QarnOscCallbacks::fadeOut(std::string show, std::string song, float seconds) {
  if (isThisShow(show) && isCurrentSong(song)) {
    // The time is clamped before it is converted: 2.5 s gives 2500, 30 s gives 10000 and -1 s
    // gives 0.
    emit FadeRequested(fadeMilliseconds(seconds));
  }
}

void QarnOscCallbacks::fadeTo(std::string show, std::string song, float seconds, float level, bool gotoNextSong) {
  if (isThisShow(show) && isCurrentSong(song)) {
    emit FadeToRequested(fadeMilliseconds(seconds), level, gotoNextSong);
  }
}

// Carries no show or song, so it applies whatever is loaded.
void QarnOscCallbacks::setVolume(float level) { m_interface->SetVolume(static_cast<double>(level)); }

void QarnOscCallbacks::advance(std::string show, std::string song) {
  if (isThisShow(show) && isCurrentSong(song)) {
    m_interface->Continue();
    emit RequestPlayQueudOscEvents();
  }
}

// Works as a toggle: a paused player continues, otherwise it is paused.
void QarnOscCallbacks::pause(std::string show, std::string song) {
  if (!isThisShow(show) || !isCurrentSong(song)) {
    return;
  }
  if (m_interface->GetIsPaused()) {
    m_interface->Continue();
    emit RequestPlayQueudOscEvents();
  } else {
    m_interface->Pause(false);
  }
}

// Moves playback past an event, depending on where the player stands. An end of 0 marks an event
// without a length. With start 100 and end 0, tick 100 just continues and any other tick seeks to
// 100. With start 100 and end 200, tick 150 continues, while tick 40 or 250 seeks to 200. An
// unknown id, or no change log editor, does nothing.
void QarnOscCallbacks::advanceEvent(std::string show, std::string song, std::string eventId) {
  if (!isThisShow(show) || !isCurrentSong(song)) {
    return;
  }
  const CL::Editor* editor = m_interface->GetChangeLogEditor();
  if (!editor) {
    return;
  }
  const auto events = editor->GetEventsByEventId();
  const auto found = events.find(eventId);
  if (found == events.end() || !found->second) {
    return;
  }
  const unsigned tick = m_interface->GetTickIndex();
  const unsigned start = found->second->start();
  const unsigned end = found->second->end();
  if (end == 0) {
    if (tick == start) {
      m_interface->Continue();
      emit RequestPlayQueudOscEvents();
    } else {
      seekAndContinue(start);
    }
  } else if (start <= tick && tick <= end) {
    m_interface->Continue();
  } else {
    seekAndContinue(end);
  }
}

// Jumps inside the current song, or moves to the next one when the target is at or past the end of
// its audio. With an end tick of 4000, a target of 3999 seeks, while 4000 changes the song.
void QarnOscCallbacks::seekAndContinue(unsigned tick) {
  const std::string song = m_interface->GetCurrentSongNumber();
  if (tick < m_interface->GetSongAudioEndTick(song)) {
    // The seek is made while paused, and playback resumes only from the new position.
    m_interface->Pause(false);
    m_interface->Seek(tick);
    m_interface->Continue();
    emit RequestPlayQueudOscEvents();
    return;
  }
  // Read before moving on: afterwards the current song is the next one.
  const unsigned char attacca = m_interface->GetAttacca(song);
  m_interface->NextSong();
  // Only the value 1 makes the next song carry on at once; with any other, this method gives no
  // Continue after the change.
  if (attacca == 1) {
    m_interface->Continue();
    emit RequestPlayQueudOscEvents();
  }
}

void QarnOscCallbacks::playSfx(std::string show, std::string effectId) {
  // The show is tested first, so a command for another show neither plays the effect nor throws. A
  // play that returns 0 is raised as an exception for the caller to report.
  if (isThisShow(show) && m_effects->play(effectId) == 0) {
    throw std::runtime_error("Unable to play sfx cue with id " + effectId);
  }
}

void QarnOscCallbacks::stopSfx(std::string show, std::string effectId) {
  if (isThisShow(show)) {
    m_effects->stop(effectId);
  }
}

void QarnOscCallbacks::stopAllSfx(std::string show) {
  if (isThisShow(show)) {
    m_effects->stopAll();
  }
}

// Signals without looking at the show or song, so commands the filters later ignore are announced
// too.
void QarnOscCallbacks::commandReceived(const osc::OscMessage&) { emit Notification(); }

}  // namespace qarn
