#pragma once
// The show's output paths on this machine, each with the device it plays on: the list
// of the output-paths window and of the effect cue tools. GUI thread only.

#include "core/event_properties.h"

#include <QAbstractListModel>
#include <QMetaType>
#include <QString>

#include <cstddef>
#include <vector>

Q_DECLARE_METATYPE(CL::OutputPath)

namespace qarn::qt {

class OutputPathsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { PathNameRole = Qt::UserRole + 1, PathIdRole, PathDeviceNameRole, PathDeviceIdRole };

  explicit OutputPathsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Replaces the row by the CL::OutputPath the value holds, whatever the role, and
  // emits AddOutputPathSignal with it; no dataChanged (the callers emit it). False for a
  // row outside the model or a value that holds no path.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QHash<int, QByteArray> roleNames() const override;

  // Replaces the row with the path's id (dataChanged, no signal) or appends the path
  // (AddOutputPathSignal).
  void addOrReplace(const CL::OutputPath& path);
  // Emits RemoveOutputPathSignal with the row's path, then removes it; false outside.
  bool removeRow(int row);
  // The row's path; an empty path outside the model.
  CL::OutputPath path(int row) const;
  const std::vector<CL::OutputPath>& paths() const { return m_paths; }
  void notifyRowChanged(int row);

  // The fields of a row; empty text for a row outside the model.
  Q_INVOKABLE QString PathName(size_t index) const;
  Q_INVOKABLE QString PathId(size_t index) const;
  Q_INVOKABLE QString PathDeviceName(size_t index) const;
  Q_INVOKABLE QString PathDeviceId(size_t index) const;

 signals:
  void AddOutputPathSignal(CL::OutputPath path);
  void RemoveOutputPathSignal(CL::OutputPath path);

 private:
  bool hasRow(std::size_t row) const { return row < m_paths.size(); }

  std::vector<CL::OutputPath> m_paths;
};

}  // namespace qarn::qt
