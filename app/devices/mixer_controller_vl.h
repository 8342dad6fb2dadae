#pragma once
// The mixer of this product: it reads the current song's track settings from the
// MIDI-show interface into the mixer item's models and turns every change made in the
// views into a call on that interface. A new controller is made at every song load,
// so it shows the tracks of the song that was current then. GUI thread only.
//
// The item's old model and instrument lists are released with deleteLater, after the
// new ones were written, so QML never holds a model that is already gone.

#include <memory>

#include "app/devices/mixer_controller.h"

class Interface;
class StringValueListModel;
class VeloraInterface;

namespace qarn {
class AppSettings;
}

namespace qarn::qt {

class MixerModel;
class MixerTrackItem;

class MixerControllerVL : public MixerController {
  Q_OBJECT

 public:
  // Inert (no model, no click volume, no connections) when the player is not a
  // MIDI-show interface.
  MixerControllerVL(QObject* mixerItem, QQmlEngine* engine, std::shared_ptr<Interface> player,
                    std::shared_ptr<AppSettings> settings);
  ~MixerControllerVL() override;

  MixerModel* mixerModel() const { return m_mixerModel; }
  StringValueListModel* instrumentList() const { return m_instrumentList.get(); }
  StringValueListModel* drumKitList() const { return m_drumKitList.get(); }

  void initClickVolume(std::shared_ptr<AppSettings> settings);
  void rebuildMixer();
  // Takes the mix and the click level (from the general settings, which the caller has
  // read again) as another copy of the program saved them.
  void reloadSettings() override;
  void buildInstrumentLists();
  void buildMixerModel();
  std::unique_ptr<MixerTrackItem> makeTrackItem(int trackId, const std::string& name);
  void setTrackMuted(int trackId, bool value, bool refreshSection);
  void setTrackSoloed(int trackId, bool value, bool refreshSection);

 private slots:
  void instrumentTrackRequested(int trackId, int value);
  void muteTrackRequested(int trackId, bool value);
  void muteSectionRequested_(int index, bool value);
  void onClickVolumeSet_(double valueDB);
  void onTempoScaleSet_(double value);
  void onTransposeSet_(double value);
  void onResetClicked_();
  void panTrackRequested(int trackId, double value);
  void soloTrackRequested(int trackId, bool value);
  void soloSectionRequested_(int index, bool value);
  void volumeTrackRequested(int trackId, double linearVolume);

 private:
  // The click level of the general settings, to the engine and the slider; without
  // settings, the engine's level 1.
  void applyClickVolume_();

  std::shared_ptr<VeloraInterface> m_veloraInterface;
  MixerModel* m_mixerModel = nullptr;
  std::shared_ptr<StringValueListModel> m_instrumentList;
  std::shared_ptr<StringValueListModel> m_drumKitList;
  std::shared_ptr<AppSettings> m_settings;
};

}  // namespace qarn::qt
