#pragma once
// The show's OSC network destinations as a list model for QML: a small generic model of
// rows with two texts and a number, and the destination model built on it.

#include "core/event_properties.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

// One row of a two-text list: the "first" and "second" texts and a number.
class DualRoleItem {
 public:
  DualRoleItem() = default;
  DualRoleItem(QString first, QString second, int value = 0)
      : firstText(std::move(first)), secondText(std::move(second)), value(value) {}
  virtual ~DualRoleItem() = default;

  virtual QString first() const { return firstText; }
  virtual QString second() const { return secondText; }

  QString firstText;
  QString secondText;
  int value = 0;
};

// A list of shared items; whoever takes an item out shares it with the model.
class DualRoledListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { ValueRole = Qt::UserRole + 1, FirstRole, SecondRole };

  explicit DualRoledListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QHash<int, QByteArray> roleNames() const override;

  // Removes count rows from row on. A range not wholly inside the list changes nothing
  // and returns false.
  Q_INVOKABLE bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  // The data of a row for a role given by name; an unknown name is the display role.
  Q_INVOKABLE QVariant dataStr(int row, const QString& roleName) const;

  void appendItem(std::shared_ptr<DualRoleItem> item);
  // The item of a row, or null outside the list.
  std::shared_ptr<DualRoleItem> item(int row) const;

 protected:
  bool hasRow(const QModelIndex& index) const;

  QList<std::shared_ptr<DualRoleItem>> m_items;
};

namespace qarn {

// One OSC network destination.
class NetworkItem : public DualRoleItem {
 public:
  QString first() const override { return name; }
  // "127.0.0.1:8001, UDP"
  QString second() const override;

  int port = 8001;
  QString name = QStringLiteral("Network Destination");
  QString ipAddress = QStringLiteral("127.0.0.1");
  QString networkId;
  QString mode = QStringLiteral("udp");
};

class NetworkListModel : public DualRoledListModel {
  Q_OBJECT

 public:
  enum NetworkRole { NameRole = SecondRole + 1, IpAddressRole, NetworkIdRole, ModeRole, PortRole };

  explicit NetworkListModel(const CL::NetworkPathVectorT& paths = {}, QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QHash<int, QByteArray> roleNames() const override;

  void addNetwork(std::shared_ptr<NetworkItem> item);
  // Tells the views that every role of a row changed; a row outside the list is ignored
  // and returns false.
  bool networkChanged(int row);
  // "NETWORKn", n from the row count up, skipping every id a row has and every id this
  // model was built with or has handed out: a destination deleted in this window may
  // still be named by OSC cues, so its id is never given to another.
  QString nextNetworkId();

  std::shared_ptr<NetworkItem> network(int row) const;
  // The rows as change-log destinations; "tcp" is the transport flag 1.
  CL::NetworkPathVectorT networkPaths() const;

 private:
  QSet<QString> m_knownIds;
};

}  // namespace qarn
