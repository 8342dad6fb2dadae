/*
 * Checks the list models behind the network destinations: how stored paths become rows and go back
 * unchanged, how roles are read and written by number or by name, and which ids a new destination
 * may get. Most tests build a CheckedModel from paths, act on its model and compare role values,
 * signals and row counts. The last two use the plain base model and a plain item inside the
 * network model, where network roles have nothing to work on.
 */
#include "app/osc/network_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace qarn {
namespace {

// Transport 0 reads back as UDP and 1 as TCP; the other defaults let a test spell out just the
// fields it cares about.
CL::NetworkPath Path(const char* name, const char* id, const char* ip = "10.0.0.5", int port = 53000,
                     uint32_t transport = 0) {
  return CL::NetworkPath(name, id, ip, port, transport);
}

// Every model of these tests runs under Qt's model checker, which fails the test on a
// broken notification or an inconsistent row count.
struct CheckedModel {
  // Fatal mode ends the test program through qFatal at the first broken rule, so the checks after
  // it do not run.
  explicit CheckedModel(const CL::NetworkPathVectorT& paths = {})
      : model(paths), tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {}
  // Declared before the tester, which is given its address: the model is built first and destroyed
  // last.
  NetworkListModel model;
  QAbstractItemModelTester tester;
};

// Sets nothing but the id; address, port and mode keep the defaults of NetworkItem.
std::shared_ptr<NetworkItem> Item(const QString& id) {
  auto item = std::make_shared<NetworkItem>();
  item->networkId = id;
  return item;
}

// The second text is put together from address, port and transport, in upper case there while the
// mode role gives lower case.
TEST(NetworkListModelTest, BuildsOneRowPerPathWithTheStoredTransport) {
  CheckedModel checked({Path("Sound", "NETWORK0", "10.0.0.5", 53000, 0),
                        Path("Lights", "NETWORK1", "10.0.0.9", 8000, 1)});
  NetworkListModel& model = checked.model;
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.dataStr(0, "name").toString(), "Sound");
  EXPECT_EQ(model.dataStr(0, "second").toString(), "10.0.0.5:53000, UDP");
  EXPECT_EQ(model.dataStr(1, "mode").toString(), "tcp");
  EXPECT_EQ(model.dataStr(1, "second").toString(), "10.0.0.9:8000, TCP");
  EXPECT_EQ(model.dataStr(1, "port").toInt(), 8000);
  EXPECT_EQ(model.dataStr(1, "value").toInt(), 0);
  // An unknown role name reads the display text, the name.
  EXPECT_EQ(model.dataStr(1, "nosuchrole").toString(), "Lights");
  // Untouched rows go back to the change log as they came, TCP included.
  const CL::NetworkPathVectorT back = model.networkPaths();
  // ASSERT stops the test here on a wrong size, before the indexing below could run past the end.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], Path("Sound", "NETWORK0", "10.0.0.5", 53000, 0));
  EXPECT_EQ(back[1], Path("Lights", "NETWORK1", "10.0.0.9", 8000, 1));
}

TEST(NetworkListModelTest, DefaultItemAndRoleNames) {
  CheckedModel checked;
  checked.model.addNetwork(std::make_shared<NetworkItem>());
  EXPECT_EQ(checked.model.dataStr(0, "ipAddress").toString(), "127.0.0.1");
  EXPECT_EQ(checked.model.dataStr(0, "first").toString(), "Network Destination");
  EXPECT_EQ(checked.model.dataStr(0, "second").toString(), "127.0.0.1:8001, UDP");
  const QHash<int, QByteArray> names = checked.model.roleNames();
  // Qt::UserRole is 256, so the model's own roles start at 257. The whole hash is compared, so a
  // new role must be added here, and the numbers are pinned because the setData test below passes
  // them as literals.
  const QHash<int, QByteArray> expected{{257, "value"},     {258, "first"},     {259, "second"},
                                        {260, "name"},      {261, "ipAddress"}, {262, "networkId"},
                                        {263, "mode"},      {264, "port"}};
  EXPECT_EQ(names, expected);
}

// The expected ids fit a search that starts at the row count and moves up past ids in use or used
// before. Rows NETWORK1 and NETWORK2 give a count of 2, which is taken, so 3 comes next; with
// NETWORK5 and NETWORK7 the number 2 is free. After NETWORK0 is deleted one row is left, 1 is in
// use, and 2 is handed out.
TEST(NetworkListModelTest, NextNetworkIdNeverHandsOutAnIdTwice) {
  struct Case {
    const char* what;
    std::vector<const char*> ids;
    int removeRow;  // -1: none
    std::vector<QString> expected;  // successive ids
  };
  const std::vector<Case> cases = {
      {"empty list", {}, -1, {"NETWORK0", "NETWORK1"}},
      {"count taken", {"NETWORK1", "NETWORK2"}, -1, {"NETWORK3"}},
      {"count free", {"NETWORK5", "NETWORK7"}, -1, {"NETWORK2"}},
      // NETWORK0 was deleted in this window; cues may still name it.
      {"deleted id stays taken", {"NETWORK0", "NETWORK1"}, 0, {"NETWORK2", "NETWORK3"}},
      {"deleted last row", {"NETWORK0", "NETWORK1"}, 1, {"NETWORK2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CL::NetworkPathVectorT paths;
    for (const char* id : c.ids) {
      paths.push_back(Path("n", id));
    }
    CheckedModel checked(paths);
    if (c.removeRow >= 0) {
      ASSERT_TRUE(checked.model.removeRows(c.removeRow, 1));
    }
    for (const QString& expected : c.expected) {
      const QString id = checked.model.nextNetworkId();
      EXPECT_EQ(id, expected);
      // Added before the next id is asked for, so the second expected id has to step past the
      // first.
      checked.model.addNetwork(Item(id));
    }
  }
}

// Unlike the table above, these rows enter through addNetwork, so ids added later must be
// remembered as well as those given to the constructor. A search from zero would hand out the
// deleted NETWORK0 again.
TEST(NetworkListModelTest, IdOfAnAddedAndDeletedRowIsNotReused) {
  CheckedModel checked;
  NetworkListModel& model = checked.model;
  model.addNetwork(Item(model.nextNetworkId()));  // NETWORK0
  model.addNetwork(Item(model.nextNetworkId()));  // NETWORK1
  ASSERT_TRUE(model.removeRows(0, 1));
  EXPECT_EQ(model.nextNetworkId(), "NETWORK2");
}

// The cases edit the same row one after another, so their order adds up: the text checked at the
// end combines the port, address and mode written along the way. Port and value go in as text and
// come back as integers.
TEST(NetworkListModelTest, SetDataWritesFieldsAndNotifiesTheRole) {
  CheckedModel checked({Path("Sound", "NETWORK0")});
  NetworkListModel& model = checked.model;
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  struct Case {
    int role;
    QVariant value;
    const char* roleName;
    QVariant expected;
  };
  const std::vector<Case> cases = {
      {264, QStringLiteral("9000"), "port", 9000},
      {260, QStringLiteral("Desk"), "name", QStringLiteral("Desk")},
      {261, QStringLiteral("10.1.1.1"), "ipAddress", QStringLiteral("10.1.1.1")},
      {262, QStringLiteral("NETWORK7"), "networkId", QStringLiteral("NETWORK7")},
      {263, QStringLiteral("tcp"), "mode", QStringLiteral("tcp")},
      {257, QStringLiteral("12"), "value", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roleName);
    // Emptied for each case, so the count of one below belongs to this edit alone.
    changed.clear();
    ASSERT_TRUE(model.setData(model.index(0, 0), c.value, c.role));
    EXPECT_EQ(model.dataStr(0, c.roleName), c.expected);
    ASSERT_EQ(changed.size(), 1);
    // The third argument of dataChanged is the role list; it must name the written role and no
    // other.
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{c.role});
  }
  EXPECT_EQ(model.dataStr(0, "second").toString(), "10.1.1.1:9000, TCP");
  // An id set by hand is taken too.
  EXPECT_NE(model.nextNetworkId(), "NETWORK7");
}

TEST(NetworkListModelTest, RowsOutsideTheListChangeNothing) {
  CheckedModel checked({Path("A", "NETWORK0"), Path("B", "NETWORK1")});
  NetworkListModel& model = checked.model;
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

  struct Range {
    int row, count;
  };
  // With two rows, {2, 1} starts past the end and {1, 2} overhangs it by one. {1, INT_MAX} catches
  // a bounds check that adds row and count, since that sum overflows an int.
  for (const Range r : {Range{2, 1}, Range{1, 2}, Range{-1, 1}, Range{0, 0}, Range{0, -1}, Range{1, INT_MAX}}) {
    SCOPED_TRACE(testing::Message() << r.row << "+" << r.count);
    EXPECT_FALSE(model.removeRows(r.row, r.count));
  }
  for (const int row : {-1, 2, 100}) {
    EXPECT_FALSE(model.networkChanged(row));
    EXPECT_FALSE(model.setData(model.index(row, 0), 5, NetworkListModel::PortRole));
    EXPECT_FALSE(model.data(model.index(row, 0), NetworkListModel::NameRole).isValid());
    EXPECT_FALSE(model.dataStr(row, "name").isValid());
    EXPECT_EQ(model.network(row), nullptr);
  }
  // Row 0 exists, so it is the role, 296 and outside 257 to 264, that must be refused.
  EXPECT_FALSE(model.setData(model.index(0, 0), 5, Qt::UserRole + 40));
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::UserRole + 40).isValid());
  EXPECT_TRUE(changed.isEmpty());
  EXPECT_TRUE(removed.isEmpty());
  EXPECT_EQ(model.rowCount(), 2);

  ASSERT_TRUE(model.networkChanged(1));
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  // An empty role list tells Qt views that any role of the row may have changed.
  EXPECT_TRUE(changed[0][2].value<QList<int>>().isEmpty());
  // The largest valid range, the whole list, is still accepted.
  ASSERT_TRUE(model.removeRows(0, 2));
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(DualRoledListModelTest, PlainItemsShowTheirTexts) {
  DualRoledListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.appendItem(std::make_shared<DualRoleItem>("One", "Two", 3));
  EXPECT_EQ(model.dataStr(0, "first").toString(), "One");
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "One");
  EXPECT_EQ(model.dataStr(0, "second").toString(), "Two");
  EXPECT_EQ(model.dataStr(0, "value").toInt(), 3);
  ASSERT_TRUE(model.setData(model.index(0, 0), "Uno", DualRoledListModel::FirstRole));
  EXPECT_EQ(model.dataStr(0, "first").toString(), "Uno");
  // The item is shared: whoever holds it sees the change.
  EXPECT_EQ(model.item(0)->firstText, "Uno");
}

// The row is a plain item without a port, so port reads and writes must be refused rather than
// treat it as a network item. It still counts as a row, which is why the next id is NETWORK1 and
// not NETWORK0.
TEST(DualRoledListModelTest, NetworkRolesOnAPlainRowGiveNothing) {
  NetworkListModel model;
  model.appendItem(std::make_shared<DualRoleItem>("One", "Two"));
  EXPECT_FALSE(model.dataStr(0, "port").isValid());
  EXPECT_FALSE(model.setData(model.index(0, 0), 5, NetworkListModel::PortRole));
  EXPECT_EQ(model.nextNetworkId(), "NETWORK1");
}

}  // namespace
}  // namespace qarn
