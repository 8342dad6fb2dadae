// The choice-list model and the instrument tables that fill the mixer's boxes.
#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <QStringList>

#include "app/devices/instrument_names.h"
#include "app/devices/string_value_list_model.h"

namespace qarn::qt {
namespace {

// The tester follows the model's signals through the appends below and aborts the run if they
// disagree with its rows.
TEST(StringValueListModel, KeepsRowsInOrderAndAnswersOnlyItsRoles) {
  StringValueListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.rowCount(), 0);
  // With no rows, index(0) is invalid, so data answers with an empty variant.
  EXPECT_FALSE(model.data(model.index(0), StringValueListModel::ValueRole).isValid());

  model.append({"Note On", 144});
  // The same number as the row before: values need not be unique, and both rows stay.
  model.append({"Again", 144});
  ASSERT_EQ(model.rowCount(), 2);
  // Qt::UserRole is 256, so 257 is ValueRole and 258 is DisplayNameRole.
  EXPECT_EQ(model.roleNames().value(257), "value");
  EXPECT_EQ(model.roleNames().value(258), "displayname");
  EXPECT_EQ(model.data(model.index(1), 257).toInt(), 144);
  EXPECT_EQ(model.data(model.index(1), 258).toString(), "Again");
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), "Note On");
  EXPECT_FALSE(model.data(model.index(0), Qt::ToolTipRole).isValid());
  // Row 2 is one past the end.
  EXPECT_FALSE(model.data(model.index(2), 257).isValid());
}

TEST(InstrumentNames, ProgramsAreListedByCodeUnitWithTheirNumbers) {
  const auto programs = gmProgramNames();
  ASSERT_EQ(programs.size(), 128);
  const QStringList names = programs.keys();
  EXPECT_EQ(names.mid(0, 6), QStringList({"Accordion", "Acoustic Bass", "Acoustic Grand Piano",
                                          "Acoustic Guitar Nylon", "Acoustic Guitar Steel", "Agogo"}));
  // From position 125 to the end of 128 names leaves the last three.
  EXPECT_EQ(names.mid(125), QStringList({"Whistle", "Woodblock", "Xylophone"}));
  // Upper case sorts before lower case: the eight FX pads before "Fiddle".
  const auto fx = names.indexOf("FX 1 (Rain)");
  EXPECT_EQ(names.mid(fx, 12), QStringList({"FX 1 (Rain)", "FX 2 (Soundtrack)", "FX 3 (Crystal)", "FX 4 (Atmosphere)",
                                            "FX 5 (Brightness)", "FX 6 (Goblins)", "FX 7 (Echoes)", "FX 8 (Sci-Fi)",
                                            "Fiddle", "Flute", "French Horn", "Fretless Bass"}));
  EXPECT_EQ(programs.value("Acoustic Grand Piano"), 0);
  EXPECT_EQ(programs.value("Acoustic Bass"), 32);
  EXPECT_EQ(programs.value("Fiddle"), 110);
  EXPECT_EQ(programs.value("Gunshot"), 127);
  // Every number once.
  QList<int> numbers = programs.values();
  // Once sorted, 128 numbers that each equal their position must be 0 to 127 without a gap or a
  // repeat.
  std::sort(numbers.begin(), numbers.end());
  for (int i = 0; i < 128; ++i)
    EXPECT_EQ(numbers[i], i);
}

// Code unit order puts digits before letters, hence "808/909 Drums" first, and "SFX Kit" before
// "Standard Drums" because upper case F sorts before lower case t.
TEST(InstrumentNames, DrumKits) {
  const auto kits = drumKitNames();
  EXPECT_EQ(kits.keys(), QStringList({"808/909 Drums", "Brush Drums", "Dance Drums", "Electronic Drums", "Jazz Drums",
                                      "Orchestral Percussion", "Power Drums", "Room Drums", "SFX Kit",
                                      "Standard Drums", "Standard Drums 2"}));
  EXPECT_EQ(kits.value("Standard Drums"), 0);
  EXPECT_EQ(kits.value("808/909 Drums"), 25);
  EXPECT_EQ(kits.value("SFX Kit"), 56);
}

}  // namespace
}  // namespace qarn::qt
