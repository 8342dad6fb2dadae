/*
 * Fills the window that creates or edits one effect instance and writes its answers to the change
 * log through the show's editor. `m_editedEventId` decides the mode: `onEditInstanceRequest` sets
 * it before calling `openTool`, which otherwise prepares a new instance, and closing the window
 * clears it. The window's requests arrive as signals, pass `acceptValues_`, and become effect
 * properties; a change is first merged with the stored values. `soundEffectsChanged` then tells
 * listeners to read the log again.
 */
#include "app/content/sfx/standalone_sfx_tool_controller.h"

#include <QQmlEngine>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "app/content/sfx/effect_values.h"
#include "core/active_change_log.h"
#include "core/editor.h"
#include "player_core/interface.h"
#include "sfx/sfx_player_connection_mediator.h"

namespace qarn::qt {
namespace {

// Volume is already a gain and is stored as it comes, while pan and reverb arrive as percent: 75
// becomes 0.75. Dividing by 100.0 keeps the whole-number reverb from being cut to 0.
CL::SfxProperties Properties(const QString& name, const QString& outputPath, const QString& effectId, int effectIdIndex,
                             double volume, double pan, int reverb, int fadeIn, int fadeOut, int repeats) {
  CL::SfxProperties properties(name.toStdString(), outputPath.toStdString(), effectId.toStdString(), effectIdIndex,
                               static_cast<float>(volume), static_cast<float>(pan / 100.0),
                               static_cast<float>(reverb / 100.0));
  // The cast wraps, 65536 becoming 0, so both request slots run acceptValues_ on the fades first.
  properties.setFadeIn(static_cast<uint16_t>(fadeIn));
  properties.setFadeOut(static_cast<uint16_t>(fadeOut));
  properties.setRepeats(repeats);
  return properties;
}

// The 'g' format drops trailing zeros: 1.5 gives "1.5" and 2.0 gives "2".
QString GeneralText(double value) { return QString::number(value, 'g', 6); }

// What a change stores of the window's volume, pan and reverb over the instance's own:
// a value handed back as the window showed it is kept as stored, so that an OK on an
// instance whose value the window cannot show (a gain above 0 dB, a pan beyond its
// ends or finer than whole percent) keeps it; a value the user changed is taken, a gain
// below kSilentGain as silence.
CL::SfxProperties Changed(const CL::SfxProperties& stored, CL::SfxProperties taken, double gain, double pan,
                          int reverb) {
  // The gain the window would hand back if left alone, after the slider's limits. A stored gain of
  // 2.0 shows at position 1.0, which is gain 1.0; getting 1.0 back therefore keeps 2.0.
  const double shownGain = StandaloneSFXToolController::GainForSliderPosition(
      StandaloneSFXToolController::SliderPositionForGain(stored.volume()));
  // The window works the gain out from the slider in its own arithmetic.
  if (std::abs(gain - shownGain) <= 1e-9 * shownGain) {
    taken.setVolume(stored.volume());
  } else if (gain < StandaloneSFXToolController::kSilentGain) {
    // Tested after the unchanged case, so a stored gain that is very small but untouched is not
    // turned into 0.
    taken.setVolume(0.0f);
  }
  // An exact comparison works because openTool put this same SliderPercent value into the window:
  // a stored 1.2 shows as 100, and 100 handed back keeps 1.2.
  if (pan == SliderPercent(stored.pan())) {
    taken.setPan(stored.pan());
  }
  // Reverb returns as a whole number: a stored 0.456 is 45.6 percent, comes back as 46, and stays
  // 0.456 instead of becoming 0.46.
  if (reverb == RoundedSliderPercent(stored.reverb())) {
    taken.setReverb(stored.reverb());
  }
  // The row of the effect chosen is the window's list's; the same effect keeps the row
  // stored with it. The window offers no output path to choose (an empty one keeps the
  // stored path), and its Loop box only says whether the instance repeats.
  if (taken.effectId() == stored.effectId()) {
    taken.setEffectIdIndex(stored.effectIdIndex());
  }
  if (taken.outputPath().empty()) {
    taken.setOutputPath(stored.outputPath());
  }
  if ((taken.repeats() != 0) == (stored.repeats() != 0)) {
    // A stored count of 3 survives any non-zero answer; a 0 replaces it.
    taken.setRepeats(stored.repeats());
  }
  return taken;
}

}  // namespace

StandaloneSFXToolController::StandaloneSFXToolController(QQmlEngine* engine, std::shared_ptr<Interface> interface,
                                                         QObject* parent)
    : QmlController(engine, QUrl(QString::fromLatin1(kWindowUrl)), parent, true), m_interface(std::move(interface)) {
  // A manifest that cannot be read must not stop the window from being made; its effect list is
  // then empty.
  try {
    loadManifest_();
  } catch (const NoEffectManifest&) {
    // No effects installed: nothing to choose from, nothing to report.
  } catch (const std::exception& e) {
    std::cerr << "Error populating SFX Vector in SFX Tool Controller: " << e.what() << "." << std::endl;
  }
  if (QObject* window = qmlObject()) {
    window->setProperty("effectModel", QVariant::fromValue(static_cast<QObject*>(&m_effectModel)));
    // String-based connections are needed because these signals are declared in QML. Both
    // parameter lists must match the window's signal type by type; a mismatch shows up at run
    // time, not when building.
    connect(window, SIGNAL(createRequest(QString, QString, int, QString, int, double, double, int, int, int, int)),
            this, SLOT(onCreationRequest(QString, QString, int, QString, int, double, double, int, int, int, int)));
    connect(window, SIGNAL(changeRequest(QString, QString, int, QString, int, double, double, int, int, int, int)),
            this, SLOT(onChangeRequest(QString, QString, int, QString, int, double, double, int, int, int, int)));
    connect(window, SIGNAL(toolClosing()), this, SLOT(onToolClosing()));
  }
  // Qt drops this connection when the object is destroyed, so an editor that has been replaced no
  // longer reports here.
  connect(this, &StandaloneSFXToolController::soundEffectsChanged, audio::SfxPlayerConnectionMediator::instance(),
          &audio::SfxPlayerConnectionMediator::onSoundEffectsChanged);
}

StandaloneSFXToolController::~StandaloneSFXToolController() = default;

double StandaloneSFXToolController::SliderPositionForGain(double gain) {
  // The position is exp(dB / 25), with dB = 20 * log10(gain): gain 1 is 0 dB and position 1, gain
  // 0.1 is -20 dB and position about 0.449. A gain of 0 gives position 0, which the clamp below
  // raises to the minimum; a negative gain gives NaN, which the finite check catches.
  const double position = std::exp(20.0 * std::log10(gain) / 25.0);
  // A silent (or unreadable) gain puts the slider at its minimum.
  if (!std::isfinite(position)) {
    return kMinimumSliderPosition;
  }
  return std::clamp(position, kMinimumSliderPosition, 1.0);
}

// The inverse of SliderPositionForGain inside the slider's range: position 0.449 gives about -20
// dB, gain 0.1. Changed compares its result with the window's own to within one part in 1e9, so
// the two formulas and the window's must change together.
double StandaloneSFXToolController::GainForSliderPosition(double position) {
  return std::pow(10.0, 25.0 * std::log(position) / 20.0);
}

// The list and the model are filled in the same order, so a row number means the same effect in
// both. The read comes first: if it throws, both stay empty.
void StandaloneSFXToolController::loadManifest_() {
  m_effects = ReadAllEffects();
  for (const auto& [name, id] : m_effects) {
    m_effectModel.append(name, id);
  }
}

QVariantList StandaloneSFXToolController::soundEffects() const {
  QVariantList ids;
  for (const auto& entry : m_effects) {
    ids.append(entry.second);
  }
  return ids;
}

QString StandaloneSFXToolController::editedEventId() const {
  return m_editedEventId ? QString::fromStdString(*m_editedEventId) : QString();
}

// Returns a copy, which callers can use after the shared access to the log has ended. No
// interface, no active log and no match all give an empty result.
std::optional<CL::Sfx> StandaloneSFXToolController::findInstance_(const std::string& eventId) const {
  if (!m_interface || !HasActiveChangeLog()) {
    return std::nullopt;
  }
  ActiveChangeLogShared access;
  std::optional<CL::Sfx> found;
  for (const auto& effect : access.Get().GetSoundEffects()) {
    if (effect && effect->EventId() == eventId) {
      // The search runs on after a match, so the last of several instances with the same id would
      // be returned.
      found = *effect;
    }
  }
  return found;
}

// Picks the first row with this id; an id that is not in the list sets nothing.
void StandaloneSFXToolController::setEffectIdIndex_(const QString& effectId) {
  QObject* window = qmlObject();
  for (size_t row = 0; row < m_effects.size(); ++row) {
    if (m_effects[row].second == effectId) {
      if (window != nullptr) {
        window->setProperty("effectIdIndex", static_cast<int>(row));
      }
      return;
    }
  }
}

// The window must exist, which openTool has checked.
void StandaloneSFXToolController::resetForCreation_(const QString& effectId) {
  QObject* window = qmlObject();
  window->setProperty("isEdit", false);
  window->setProperty("pan", 50);
  // The formula of SliderPositionForGain without its limits: 0.5011872 is about -6 dB, and exp(-6
  // / 25) puts the slider at about 0.787.
  window->setProperty("volume", std::exp(20.0 * std::log10(static_cast<double>(0.5011872f)) / 25.0));
  window->setProperty("reverb", 0);
  window->setProperty("fadeIn", QStringLiteral("0"));
  window->setProperty("fadeOut", QStringLiteral("0"));
  window->setProperty("loop", false);
  if (effectId.isEmpty()) {
    window->setProperty("effectIdIndex", 0);
  } else {
    setEffectIdIndex_(effectId);
  }
  QString eventId;
  if (m_interface != nullptr && m_interface->GetChangeLogEditor() != nullptr) {
    // This id is for display: onCreationRequest asks the editor for its own when the instance is
    // really added.
    eventId =
        QStringLiteral("sfx.") + QString::fromStdString(m_interface->GetChangeLogEditor()->PreviewNextSfxEventId());
  }
  window->setProperty("eventId", eventId);
  // Read back after the row was set above, because the suggested name depends on it. With no
  // effects loaded, row 0 fails the size check and the window's own text is used.
  const int row = window->property("effectIdIndex").toInt();
  window->setProperty("isNameDirty", false);
  window->setProperty("name", row >= 0 && static_cast<size_t>(row) < m_effects.size()
                                  ? m_effects[static_cast<size_t>(row)].first
                                  : window->property("effectText").toString());
}

// Checks the name, then the fade-in, then the fade-out, and reports the first that fails. A name
// of spaces counts as empty, and both ends of the fade range are allowed.
bool StandaloneSFXToolController::acceptValues_(const QString& name, int fadeIn, int fadeOut) {
  const auto fits = [](int ms) { return ms >= 0 && ms <= kMaxFadeMs; };
  const char* reason = nullptr;
  if (name.trimmed().isEmpty()) {
    // The list would show the effect's name while Edit shows an empty one.
    reason = kNoName;
  } else if (!fits(fadeIn)) {
    reason = kBadFadeIn;
  } else if (!fits(fadeOut)) {
    reason = kBadFadeOut;
  }
  if (QObject* window = qmlObject()) {
    // Written on success too, so that an earlier refusal disappears once the values are accepted.
    window->setProperty("refusal", reason != nullptr ? QString::fromLatin1(reason) : QString());
  }
  return reason == nullptr;
}

void StandaloneSFXToolController::openTool(const QString& effectId) {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  window->setProperty("refusal", QString());
  // The remembered id, not the argument, chooses between editing and creating; `effectId` merely
  // selects the row. An id whose instance has left the log leads to creation.
  const std::optional<CL::Sfx> instance = m_editedEventId ? findInstance_(*m_editedEventId) : std::nullopt;
  if (instance) {
    const CL::SfxProperties& properties = instance->sfx_properties();
    window->setProperty("isEdit", true);
    // Pan, volume and reverb must be shown through the same conversions that Changed uses, or
    // untouched values would look edited.
    window->setProperty("pan", SliderPercent(properties.pan()));
    window->setProperty("volume", SliderPositionForGain(properties.volume()));
    window->setProperty("reverb", SliderPercent(properties.reverb()));
    // Fades are stored in milliseconds and shown in seconds: 1500 becomes "1.5".
    window->setProperty("fadeIn", GeneralText(properties.fadeIn() / 1000.0));
    window->setProperty("fadeOut", GeneralText(properties.fadeOut() / 1000.0));
    // The name stays as stored, not the effect's display text.
    window->setProperty("isNameDirty", true);
    window->setProperty("name", QString::fromStdString(properties.name()));
    window->setProperty("eventId", QString::fromStdString(instance->EventId()));
    window->setProperty("loop", properties.repeats() != 0);
    setEffectIdIndex_(effectId);
  } else {
    // Dropping the id makes onChangeRequest ignore the window while it is set up for a new
    // instance.
    m_editedEventId.reset();
    resetForCreation_(effectId);
  }
  // Shown last, so the window does not appear with the previous instance's values.
  window->setProperty("visible", true);
}

// The unnamed int is not used, but it has to stay for the slot to match the window's signal.
void StandaloneSFXToolController::onCreationRequest(const QString& name, const QString& outputPath, int,
                                                    const QString& effectId, int effectIdIndex, double volume,
                                                    double pan, int reverb, int fadeIn, int fadeOut, int repeats) {
  CL::Editor* editor = m_interface ? m_interface->GetChangeLogEditor() : nullptr;
  if (editor == nullptr || !acceptValues_(name, fadeIn, fadeOut)) {
    return;
  }
  try {
    const CL::SfxProperties properties =
        Properties(name, outputPath, effectId, effectIdIndex, volume, pan, reverb, fadeIn, fadeOut, repeats);
    const std::string eventId = "sfx." + editor->GetNextSfxEventIdSuffix();
    editor->AddSoundEffect(CL::Sfx(0, eventId, properties));
  } catch (const std::exception& e) {
    emit error(e.what(), "Creating the Instance Failed");
    // Nothing is announced after a failure; the error signal carries the reason.
    return;
  }
  emit soundEffectsChanged();
}

void StandaloneSFXToolController::onChangeRequest(const QString& name, const QString& outputPath, int,
                                                  const QString& effectId, int effectIdIndex, double volume, double pan,
                                                  int reverb, int fadeIn, int fadeOut, int repeats) {
  CL::Editor* editor = m_interface ? m_interface->GetChangeLogEditor() : nullptr;
  if (editor == nullptr || !m_editedEventId) {
    return;
  }
  // Looked up again now: the instance may have gone (undo, a reload) since the window opened.
  const std::optional<CL::Sfx> instance = findInstance_(*m_editedEventId);
  if (!instance || !acceptValues_(name, fadeIn, fadeOut)) {
    return;
  }
  // `Properties` converts what the window sent, and `Changed` then puts back each stored value
  // that the user left alone.
  const CL::SfxProperties changed =
      Changed(instance->sfx_properties(),
              Properties(name, outputPath, effectId, effectIdIndex, volume, pan, reverb, fadeIn, fadeOut, repeats),
              volume, pan, reverb);
  // OK on values left as they were changes nothing: no undo step, nothing to save.
  const bool edited = changed != instance->sfx_properties();
  if (edited) {
    try {
      editor->EditSoundEffectSFXPropertyValues(*instance, changed);
    } catch (const std::exception& e) {
      emit error(e.what(), "Edit Failed");
      // Leaves before isEdit is cleared, so after a failed edit the window is still in edit mode.
      return;
    }
  }
  if (edited) {
    emit soundEffectEdited();
  }
  if (QObject* window = qmlObject()) {
    window->setProperty("isEdit", false);
  }
  if (edited) {
    // Sent after the log has been changed, because listeners such as the effect manager rebuild
    // their lists from it at once.
    emit soundEffectsChanged();
  }
}

void StandaloneSFXToolController::onDeleteInstanceRequest(const QString& eventId) {
  const std::optional<CL::Sfx> instance = findInstance_(eventId.toStdString());
  CL::Editor* editor = m_interface ? m_interface->GetChangeLogEditor() : nullptr;
  if (instance && editor != nullptr) {
    try {
      editor->DeleteSoundEffect(*instance);
    } catch (const std::exception& e) {
      emit error(e.what(), "Delete Failed");
    }
  }
  // Sent even if the instance was already gone or the deletion failed, so that lists showing it
  // are rebuilt from what the log really holds.
  emit soundEffectsChanged();
}

void StandaloneSFXToolController::onEditInstanceRequest(const QString& eventId) {
  const std::optional<CL::Sfx> instance = findInstance_(eventId.toStdString());
  if (!instance) {
    return;
  }
  // Must be set before openTool, which reads it to choose edit mode.
  m_editedEventId = instance->EventId();
  openTool(QString::fromStdString(instance->sfx_properties().effectId()));
}

void StandaloneSFXToolController::onToolClosing() {
  emit toolClosing();
  // Cleared after the signal, so directly connected listeners can still ask for the edited id; the
  // next openTool without an edit request then creates a new instance.
  m_editedEventId.reset();
}

}  // namespace qarn::qt
