#pragma once
// The ambient effect cue tool: an effect (event 'R') that sounds from an in to an out
// position, its effect chosen from the manifest's ambient effects. GUI thread only.

#include <QAbstractItemModel>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "app/timeline/primary_sfx_tool_controller.h"

namespace qarn::qt {

class AmbientSFXToolController : public SfxCueToolBase {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/AmbientSFXTool.qml";
  static constexpr uint8_t kEventCode = 82;

  // Throws std::runtime_error with the manifest's failure text; no tool is made then.
  AmbientSFXToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                           std::shared_ptr<QAbstractItemModel> outputPaths = nullptr, QObject* parent = nullptr);
  void connectToolSignals() override;

 signals:
  void ambientSFXToolClosing();
  void ambientEffectsChanged();
  void ambientEffectsList(QVariantList ambientEffects);

 public slots:
  // A missing in position is the song's start; a missing out position is the in one.
  void onAmbientSFXButtonClicked(TL::BarsBeats in = {}, TL::BarsBeats out = {});
  void onAmbientSFXEdit(cmn::QarnEvent* qarnEvent);
  void onAmbientSFXCreationRequest(const QString& inBar, int inBeat, const QString& outBar, int outBeat,
                                   const QString& name, const QString& outputPath, int outputPathIndex,
                                   const QString& effectId, int effectIdIndex, int volume, int pan, int reverb);
  // The editor refuses an out before the in ("Edit Failed"); the cue stays as it was.
  void onAmbientSFXChangeRequest(const QString& inBar, int inBeat, const QString& outBar, int outBeat,
                                 const QString& name, const QString& outputPath, int outputPathIndex,
                                 const QString& effectId, int effectIdIndex, int volume, int pan, int reverb);
  void onAmbientSFXToolClosing();

 private:
  // Positions left as they opened keep the cue's own ticks (see the primary tool).
  uint32_t inTick_(const QString& bar, int beat) const;
  uint32_t outTick_(const QString& bar, int beat) const;
  std::optional<std::pair<QString, int>> m_openedIn;
  std::optional<std::pair<QString, int>> m_openedOut;
};

}  // namespace qarn::qt
