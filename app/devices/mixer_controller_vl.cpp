#include "app/devices/mixer_controller_vl.h"

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "app/devices/instrument_names.h"
#include "app/devices/mixer_models.h"
#include "app/devices/mixer_units.h"
#include "app/devices/string_value_list_model.h"
#include "app/shell/app_settings.h"
#include "velora/velora_interface.h"
#include "velora/velora_track_settings.h"

namespace qarn::qt {
namespace {

using namespace mixer_units;

// MIDI channel 10, counted from 1, on any port: where a program chooses a drum kit.
constexpr int kPercussionChannel = 9;

// Views may still hold a list or a model until the next turn of the event loop.
std::shared_ptr<StringValueListModel> NewList() {
  return std::shared_ptr<StringValueListModel>(new StringValueListModel(),
                                               [](StringValueListModel* list) { list->deleteLater(); });
}

void Fill(StringValueListModel& list, const QMap<QString, int>& names) {
  for (auto it = names.cbegin(); it != names.cend(); ++it)
    list.append({it.key(), it.value()});
}

unsigned short Id(int trackId) { return static_cast<unsigned short>(trackId); }
unsigned char Byte(int value) { return static_cast<unsigned char>(value); }

}  // namespace

MixerControllerVL::MixerControllerVL(QObject* mixerItem, QQmlEngine* engine, std::shared_ptr<Interface> player,
                                     std::shared_ptr<AppSettings> settings)
    : MixerController(mixerItem, engine) {
  m_veloraInterface = std::dynamic_pointer_cast<VeloraInterface>(player);
  if (!m_veloraInterface)
    return;
  initClickVolume(std::move(settings));
  rebuildMixer();
}

MixerControllerVL::~MixerControllerVL() {
  m_settings.reset();
  m_drumKitList.reset();
  m_instrumentList.reset();
  if (m_mixerModel != nullptr)
    m_mixerModel->deleteLater();
  m_veloraInterface.reset();
}

void MixerControllerVL::initClickVolume(std::shared_ptr<AppSettings> settings) {
  m_settings = std::move(settings);
  applyClickVolume_();
  QObject* item = qmlObject();
  if (item == nullptr)
    return;
  const auto unique = Qt::UniqueConnection;
  connect(item, SIGNAL(clickVolumeSet(double)), this, SLOT(onClickVolumeSet_(double)), unique);
  connect(item, SIGNAL(tempoScaleSet(double)), this, SLOT(onTempoScaleSet_(double)), unique);
  connect(item, SIGNAL(transposeSet(double)), this, SLOT(onTransposeSet_(double)), unique);
  connect(item, SIGNAL(resetMixerClicked()), this, SLOT(onResetClicked_()), unique);
}

void MixerControllerVL::applyClickVolume_() {
  if (!m_settings) {
    m_veloraInterface->SetClickVolume(1);
    return;
  }
  // A hand-edited file may hold anything: above 1 is full volume, below 0 or not a
  // number is silence, and the slider shows what is applied.
  double linear = m_settings->clickVolumeLinear();
  if (!std::isfinite(linear) || linear < 0.0)
    linear = 0.0;
  linear = std::min(linear, 1.0);
  const double dB = 20.0 * std::log10(linear);
  m_veloraInterface->SetClickVolume(ClickVolumeByteFromDb(dB));
  if (QObject* item = qmlObject())
    item->setProperty("clickVolumeControlValueScaledDb", SliderFromDb(dB));
}

void MixerControllerVL::rebuildMixer() {
  // The names never change: the rows' boxes keep their lists across rebuilds.
  if (!m_instrumentList || !m_drumKitList)
    buildInstrumentLists();
  buildMixerModel();
}

void MixerControllerVL::buildInstrumentLists() {
  m_instrumentList = NewList();
  Fill(*m_instrumentList, gmProgramNames());
  m_drumKitList = NewList();
  Fill(*m_drumKitList, drumKitNames());
}

void MixerControllerVL::buildMixerModel() {
  const auto names = m_veloraInterface->GetTrackNamesByTrackId();
  MixerModel* previous = m_mixerModel;
  m_mixerModel = new MixerModel();

  auto* instruments = new MixerSectionItem(nullptr, QStringLiteral("Instruments"), QString());
  auto* vocals = new MixerSectionItem(nullptr, QStringLiteral("Vocal Parts"),
                                      QStringLiteral("Virtual instrument representation of vocal parts"));
  for (const auto& [id, name] : names) {
    MixerSectionItem* section = m_veloraInterface->GetTrackIsVocalTrack(id) ? vocals : instruments;
    section->tracksModel->append(makeTrackItem(id, name));
  }
  std::vector<MixerSectionItem*> sections;
  for (MixerSectionItem* section : {instruments, vocals}) {
    if (section->tracksModel->count() == 0) {
      delete section;
      continue;
    }
    section->isSolo = section->allTracksSoloed();
    section->isMuted = section->allTracksMuted();
    sections.push_back(section);
  }
  // With the tracks shown unchanged (a reset), the new model takes over the shown
  // sections with the new values: the view keeps its rows and only updates them, where
  // making 32 rows anew costs most of a frame budget several times over.
  bool sameLayout = previous != nullptr && previous->count() == static_cast<int>(sections.size());
  for (int row = 0; sameLayout && row < previous->count(); ++row) {
    const MixerSectionItem* shown = previous->section(row);
    const MixerSectionItem* fresh = sections[static_cast<std::size_t>(row)];
    sameLayout = shown->name == fresh->name && shown->tracksModel->sameTracks(*fresh->tracksModel);
  }
  for (std::size_t row = 0; row < sections.size(); ++row) {
    MixerSectionItem* section = sections[row];
    if (sameLayout) {
      MixerSectionItem* shown = previous->section(static_cast<int>(row));
      shown->tracksModel->takeValues(*section->tracksModel);
      shown->isSolo = section->isSolo;
      shown->isMuted = section->isMuted;
      delete section;
      section = shown;
    }
    m_mixerModel->append(section);
  }

  const auto unique = Qt::UniqueConnection;
  for (int row = 0; row < m_mixerModel->count(); ++row) {
    MixerTracksModel* tracks = m_mixerModel->section(row)->tracksModel;
    connect(tracks, &MixerTracksModel::instrumentTrackRequested, this, &MixerControllerVL::instrumentTrackRequested,
            unique);
    connect(tracks, &MixerTracksModel::muteTrackRequested, this, &MixerControllerVL::muteTrackRequested, unique);
    connect(tracks, &MixerTracksModel::panTrackRequested, this, &MixerControllerVL::panTrackRequested, unique);
    connect(tracks, &MixerTracksModel::soloTrackRequested, this, &MixerControllerVL::soloTrackRequested, unique);
    connect(tracks, &MixerTracksModel::volumeTrackRequested, this, &MixerControllerVL::volumeTrackRequested, unique);
  }
  connect(m_mixerModel, &MixerModel::muteSectionRequested, this, &MixerControllerVL::muteSectionRequested_, unique);
  connect(m_mixerModel, &MixerModel::soloSectionRequested, this, &MixerControllerVL::soloSectionRequested_, unique);

  // The successor first, so no view ever holds a model that is gone.
  if (QObject* item = qmlObject())
    item->setProperty("mixerModel", QVariant::fromValue(static_cast<QObject*>(m_mixerModel)));
  if (previous != nullptr)
    previous->deleteLater();
}

std::unique_ptr<MixerTrackItem> MixerControllerVL::makeTrackItem(int trackId, const std::string& name) {
  auto item = std::make_unique<MixerTrackItem>();
  const unsigned short id = Id(trackId);
  item->trackId = trackId;
  item->isMuted = m_veloraInterface->GetTrackIsMuted(id);
  item->isSolo = m_veloraInterface->GetTrackIsSoloed(id);
  item->pan = static_cast<float>(PanFromByte(m_veloraInterface->GetTrackPan(id)));
  // The fader shows the volume as stored, whatever level the file starts at.
  item->volumeScaledDb = static_cast<float>(SliderFromVolumeByte(m_veloraInterface->GetTrackVolume(id)));
  item->instrument = m_veloraInterface->GetTrackProgramId(id);
  item->instrumentModel = trackId % 16 == kPercussionChannel ? m_drumKitList.get() : m_instrumentList.get();
  // Shown as the vocal rule judges it: without the padding MIDI files put at the ends.
  item->name = QString::fromStdString(VeloraTrackSettings::TrimmedTrackName(name));
  // Converters name every track alike ("Port 0 Channel 1"), and a cut name hides the
  // difference: the channel tells the rows apart. It is the channel the track is heard
  // on: the output sends every port but port 0 on channel 16.
  const int port = trackId / 16;
  const int channel = port == 0 ? trackId % 16 + 1 : 16;
  item->channel = port == 0 ? QStringLiteral("Ch %1").arg(channel) : QStringLiteral("P%1 Ch %2").arg(port).arg(channel);
  item->hasNotes = m_veloraInterface->GetTrackHasNotes(id);
  return item;
}

void MixerControllerVL::setTrackMuted(int trackId, bool value, bool refreshSection) {
  m_veloraInterface->SetTrackIsMuted(Id(trackId), value);
  if (!refreshSection || m_mixerModel == nullptr)
    return;
  for (int row = 0; row < m_mixerModel->count(); ++row) {
    MixerSectionItem* section = m_mixerModel->section(row);
    if (section->containsTrack(trackId)) {
      section->isMuted = section->allTracksMuted();
      m_mixerModel->rowChanged(row);
      return;
    }
  }
}

void MixerControllerVL::setTrackSoloed(int trackId, bool value, bool refreshSection) {
  // The mixer works out which tracks the solo silences.
  m_veloraInterface->SetTrackIsSoloed(Id(trackId), value);
  if (!refreshSection || m_mixerModel == nullptr)
    return;
  for (int row = 0; row < m_mixerModel->count(); ++row) {
    MixerSectionItem* section = m_mixerModel->section(row);
    if (section->containsTrack(trackId)) {
      section->isSolo = section->allTracksSoloed();
      m_mixerModel->rowChanged(row);
      return;
    }
  }
}

void MixerControllerVL::instrumentTrackRequested(int trackId, int value) {
  m_veloraInterface->SetTrackProgramId(Id(trackId), Byte(ClampToDataByte(value)));
}

void MixerControllerVL::muteTrackRequested(int trackId, bool value) { setTrackMuted(trackId, value, true); }

void MixerControllerVL::muteSectionRequested_(int index, bool value) {
  MixerSectionItem* section = m_mixerModel != nullptr ? m_mixerModel->section(index) : nullptr;
  if (section == nullptr) {
    emit error("A section mute request was issued for a section that does not exist.", "Error Muting Section");
    return;
  }
  MixerTracksModel* tracks = section->tracksModel;
  for (int i = 0; i < tracks->count(); ++i) {
    MixerTrackItem* track = tracks->item(i);
    setTrackMuted(track->trackId, value, false);
    track->isMuted = value;
    tracks->rowChanged(i);
  }
}

void MixerControllerVL::onClickVolumeSet_(double valueDB) {
  m_veloraInterface->SetClickVolume(ClickVolumeByteFromDb(valueDB));
  if (!m_settings)
    return;
  m_settings->setClickVolumeLinear(std::pow(10.0, valueDB / 20.0));
  // Saved off the window's thread; a save that waits or fails is told on the status line.
  m_settings->saveLater();
}

void MixerControllerVL::onTempoScaleSet_(double value) {
  m_veloraInterface->SetTempoScale(1.0 + 0.01 * value);
  m_veloraInterface->UpdateOnce();
}

void MixerControllerVL::onTransposeSet_(double value) {
  m_veloraInterface->SetTransposition(static_cast<int>(std::trunc(value)));
  m_veloraInterface->UpdateOnce();
}

void MixerControllerVL::reloadSettings() {
  if (!m_veloraInterface)
    return;
  m_veloraInterface->ReloadMixerSettings();
  // The general settings were read again before: the click level another copy saved
  // plays from now on, as the mix does.
  applyClickVolume_();
  rebuildMixer();
}

void MixerControllerVL::onResetClicked_() {
  m_veloraInterface->ResetMixerToDefaultSettings();
  rebuildMixer();
}

void MixerControllerVL::panTrackRequested(int trackId, double value) {
  m_veloraInterface->SetTrackPan(Id(trackId), Byte(PanByte(value)));
}

void MixerControllerVL::soloTrackRequested(int trackId, bool value) { setTrackSoloed(trackId, value, true); }

void MixerControllerVL::soloSectionRequested_(int index, bool value) {
  MixerSectionItem* section = m_mixerModel != nullptr ? m_mixerModel->section(index) : nullptr;
  if (section == nullptr) {
    emit error("A section solo request was issued for a section that does not exist.", "Error Soloing Section");
    return;
  }
  MixerTracksModel* tracks = section->tracksModel;
  for (int i = 0; i < tracks->count(); ++i) {
    MixerTrackItem* track = tracks->item(i);
    if (track->isSolo == value)
      continue;
    setTrackSoloed(track->trackId, value, false);
    track->isSolo = value;
    tracks->rowChanged(i);
  }
}

void MixerControllerVL::volumeTrackRequested(int trackId, double linearVolume) {
  m_veloraInterface->SetTrackVolume(Id(trackId), Byte(TrackVolumeByteFromLinear(linearVolume)));
}

}  // namespace qarn::qt
