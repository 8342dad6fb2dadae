#pragma once
// The primary effect cue tool: a one-shot effect (event 'Q') at one bar and beat, its
// effect chosen from the installed manifest (primary effects, then ambient ones), with
// its name, output path, volume, pan and reverb. GUI thread only.

#include <QAbstractItemModel>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/content/sfx/effect_list.h"
#include "app/content/sfx/sfx_list_model.h"
#include "app/timeline/edit_tool_controller.h"

namespace qarn::qt {

// What both effect cue tools share: the effect choices and the output paths handed to
// the window, and the window's values turned into a cue's properties.
class SfxCueToolBase : public EditToolController {
  Q_OBJECT

 public:
  // Properties of a cue from the window: volume, pan and reverb come on 0..100 and are
  // stored as 0..1. What the window does not show (fades, repeats), an output path it
  // could not offer (no paths listed) and an effect it could not (not installed) stay as
  // `kept` has them.
  static CL::SfxProperties Properties(const CL::SfxProperties& kept, const QString& name, const QString& outputPath,
                                      const QString& effectId, int effectIdIndex, int volume, int pan, int reverb);

  static constexpr const char* kNoName = "Enter a name for the sound effect.";

  SfxListModel* effectModel() const { return m_effects.get(); }
  const std::vector<EffectEntry>& effects() const { return m_effectList; }

 protected:
  // Reads the manifest with `read` (which throws the manifest's failures out of the
  // constructor, so no tool is made) and hands the window the effect list as
  // `listProperty` and the output paths (may be null) as "outputPathsModel".
  SfxCueToolBase(QQmlEngine* engine, const char* url, uint8_t code, std::shared_ptr<Interface> player,
                 EditTarget* editTarget, std::shared_ptr<QAbstractItemModel> outputPaths, QObject* parent,
                 std::vector<EffectEntry> (*read)(), const char* listProperty);
  ~SfxCueToolBase() override;

  // The position of a tick as the window shows it: the nearest beat of the score, on
  // the bar list's own (click-subdivided) beats.
  TL::BarsBeats positionOf(uint32_t tick) const;
  // Writes the cue's properties into the window and chooses its effect by id (the last
  // entry with that id; none when it is not installed): the index stored with the cue
  // goes stale when the manifest changes, and an OK would then swap the effect.
  void showProperties(const CL::SfxProperties& properties);
  // The tick of a bar and beat, raised to the song's start tick.
  uint32_t raisedTick(const QString& bar, int beat) const;
  // False, with the reason shown in the window, for a name that is empty or blank.
  bool acceptName(const QString& name);

 private:
  const char* m_listProperty;
  std::vector<EffectEntry> m_effectList;
  std::unique_ptr<SfxListModel> m_effects;
  std::shared_ptr<QAbstractItemModel> m_outputPaths;
};

class PrimarySFXToolController : public SfxCueToolBase {
  Q_OBJECT
  Q_PROPERTY(QVariantList soundEffects READ soundEffects NOTIFY soundEffectsChanged)

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/PrimarySFXTool.qml";
  static constexpr uint8_t kEventCode = 81;

  // Throws std::runtime_error with the manifest's failure text; no tool is made then.
  PrimarySFXToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                           std::shared_ptr<QAbstractItemModel> outputPaths = nullptr, QObject* parent = nullptr);
  void connectToolSignals() override;

  // The effect ids of the list, in list order.
  QVariantList soundEffects() const;

 signals:
  void primarySFXToolClosing();
  void soundEffectsChanged();
  void soundEffectsList(QVariantList soundEffects);

 public slots:
  void onPrimarySFXButtonClicked(TL::BarsBeats position = {});
  void onPrimarySFXEdit(cmn::QarnEvent* qarnEvent);
  void onPrimarySFXCreationRequest(const QString& bar, int beat, const QString& name, const QString& outputPath,
                                   int outputPathIndex, const QString& effectId, int effectIdIndex, int volume, int pan,
                                   int reverb);
  void onPrimarySFXChangeRequest(const QString& bar, int beat, const QString& name, const QString& outputPath,
                                 int outputPathIndex, const QString& effectId, int effectIdIndex, int volume, int pan,
                                 int reverb);
  void onPrimarySFXToolClosing();

 private:
  // Reopening snaps to the nearest beat; a position left as it opened keeps the cue's
  // own tick, so an OK that changes only a value does not move it.
  uint32_t tick_(const QString& bar, int beat) const;
  std::optional<std::pair<QString, int>> m_opened;
};

}  // namespace qarn::qt
