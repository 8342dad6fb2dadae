#pragma once
// The rows of the effect manager's "Instances" list: one effect record per instance,
// with the manifest's display name per effect id and, per effect file, whether the
// effect player has finished loading it. Rows hold weak references: the manager owns
// the records, and a row whose record is gone shows nothing. Display names, ready
// flags and playing rows outlive `clear`, so a file once ready stays ready. GUI
// thread only.

#include <QAbstractListModel>
#include <QMetaType>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sfx/sfx_dto.h"

namespace qarn::audio {

class SfxInstanceListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,  // 257
    OutputPathRole,
    EffectIdRole,
    EffectPathRole,
    ActiveIntervalsRole,  // 261: declared, never answered
    TypeRole,
    EffectIdIndexRole,
    RepeatsRole,
    FadeInRole,
    FadeOutRole,
    VolumeRole,
    ReverbRole,
    PanRole,
    EventIdRole,
    IsReadyRole,  // 271
    IsPlayingRole,
  };

  explicit SfxInstanceListModel(QObject* parent = nullptr);

  void addInstance(const std::shared_ptr<sfx::SfxDto>& record, const std::string& displayName);
  void clear();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Only "isReady" (for the row's effect file, so every row of that file) and
  // "isPlaying" (for the row number) can be set.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::vector<std::weak_ptr<sfx::SfxDto>> m_rows;
  std::unordered_map<std::string, std::string> m_displayNames;
  std::unordered_map<std::string, bool> m_ready;
  std::unordered_set<int> m_playing;
  mutable bool m_intervalsNoted = false;
};

}  // namespace qarn::audio

Q_DECLARE_METATYPE(qarn::audio::SfxInstanceListModel*)
