#pragma once
// The effect instance editor: fills the window StandaloneSfxTool.qml for a new
// instance or an existing one, turns its OK into a new or changed show-wide effect
// instance (a CL::Sfx of the active change log's effect list, id "sfx.<n>"), deletes
// instances on request, and tells the effect player library that the instances
// changed. Owned by the effect manager, which makes a new one for every player
// interface. GUI thread only.
//
// Every change goes through the change-log editor, which writes under the change log's
// exclusive lock (the effect library reads the list on its own threads) and records an
// undo step. The instance being edited is remembered by its event id and looked up
// again when the change arrives.

#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/content/sfx/effect_list.h"
#include "app/content/sfx/sfx_list_model.h"
#include "app/shell/qml_controller.h"
#include "core/events.h"

class Interface;
class QQmlEngine;

namespace qarn::qt {

class StandaloneSFXToolController : public QmlController {
  Q_OBJECT
  Q_PROPERTY(QVariantList soundEffects READ soundEffects NOTIFY soundEffectsChanged)

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/qarn_ui/qml/StandaloneSfxTool.qml";
  // The volume slider's ends: -80 dB (gain 0.0001) and 0 dB.
  static constexpr double kMinimumSliderPosition = 0.04076220398;
  // Changed instances quieter than this are stored silent.
  static constexpr float kSilentGain = 0.0002f;
  // The longest fade the 16-bit field holds, in milliseconds.
  static constexpr int kMaxFadeMs = 65535;
  // Why OK was refused; the window shows it and stays open.
  static constexpr const char* kNoName = "Enter a name for the instance.";
  static constexpr const char* kBadFadeIn = "Fade In takes seconds from 0 to 65.535, with at most 3 decimals.";
  static constexpr const char* kBadFadeOut = "Fade Out takes seconds from 0 to 65.535, with at most 3 decimals.";

  // A manifest that cannot be read is written to standard error and leaves the effect
  // list empty; the editor is usable otherwise.
  StandaloneSFXToolController(QQmlEngine* engine, std::shared_ptr<Interface> interface, QObject* parent = nullptr);
  ~StandaloneSFXToolController() override;

  // Opens the window: for the instance being edited if there is one, else for a new
  // instance with that effect chosen (the first effect when the id is empty).
  void openTool(const QString& effectId);

  QVariantList soundEffects() const;
  SfxListModel* effectModel() { return &m_effectModel; }
  // The event id of the instance being edited, empty when none is.
  QString editedEventId() const;

  // The volume slider's position for a stored gain, and back.
  static double SliderPositionForGain(double gain);
  static double GainForSliderPosition(double position);

 signals:
  void toolClosing();
  void soundEffectsChanged();
  void soundEffectEdited();

 public slots:
  void onCreationRequest(const QString& name, const QString& outputPath, int outputPathIndex, const QString& effectId,
                         int effectIdIndex, double volume, double pan, int reverb, int fadeIn, int fadeOut,
                         int repeats);
  void onChangeRequest(const QString& name, const QString& outputPath, int outputPathIndex, const QString& effectId,
                       int effectIdIndex, double volume, double pan, int reverb, int fadeIn, int fadeOut, int repeats);
  void onDeleteInstanceRequest(const QString& eventId);
  void onEditInstanceRequest(const QString& eventId);

 private slots:
  void onToolClosing();

 private:
  void loadManifest_();
  void resetForCreation_(const QString& effectId);
  void setEffectIdIndex_(const QString& effectId);
  // Whether the window's values can be stored as they are; if not, the window says why
  // (an empty name, a fade the window could not read or the field cannot hold).
  bool acceptValues_(const QString& name, int fadeIn, int fadeOut);
  // A copy of the instance with that event id (the last match), if any.
  std::optional<CL::Sfx> findInstance_(const std::string& eventId) const;

  std::shared_ptr<Interface> m_interface;
  SfxListModel m_effectModel;
  std::vector<EffectEntry> m_effects;
  std::optional<std::string> m_editedEventId;
};

}  // namespace qarn::qt
