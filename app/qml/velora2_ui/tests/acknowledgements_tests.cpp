// The acknowledgements text of the product module, as the program carries it.
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the acknowledgements from two sides: the form of the text itself, and its coverage of
// what the program links. The first test compares the embedded resource byte for byte with its
// source file, then splits it into entries and checks each one. The second runs readelf on the
// built program and looks for an entry name behind every needed library that is not the
// platform's. Both split the text at the same separator, so the coverage check relies on the form
// the first test enforces.
const QString kResource = QStringLiteral(":/qt/qml/com/qarnstudio/velora2_ui/resources/text/acknowledgements.txt");
// The newlines belong to the separator, so hyphens inside a line never split an entry.
const QString kSeparator = QStringLiteral("\n") + QString(40, '-') + QStringLiteral("\n");

// A file that cannot be opened gives the same empty array as an empty one, so callers must treat
// empty as failure.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Entry names (each entry's first line), in order.
QStringList EntryNames(const QString& text) {
  QStringList names;
  for (const QString& entry : text.split(kSeparator)) {
    names.push_back(entry.section('\n', 0, 0));
  }
  return names;
}

TEST(Acknowledgements, TheResourceHoldsTheTextUnchangedOneEntryPerComponent) {
  const QByteArray bytes = ReadAll(kResource);
  ASSERT_FALSE(bytes.isEmpty()) << "the product module's resource is not linked";
  EXPECT_EQ(bytes, ReadAll(QStringLiteral(QARN_ACKNOWLEDGEMENTS_SOURCE)));
  const QString text = QString::fromUtf8(bytes);
  // Decoding replaces malformed bytes with U+FFFD, so encoding again gives different bytes.
  EXPECT_EQ(text.toUtf8(), bytes) << "not UTF-8";
  EXPECT_FALSE(text.contains('\r'));
  ASSERT_TRUE(text.endsWith('\n'));

  // Separator lines are exactly forty hyphens; each entry is a name line then a notice.
  for (const QString& line : text.split('\n')) {
    // A rule of 39 hyphens would not split the text: two entries would merge and the second name
    // would be lost without a word.
    if (line.startsWith(QStringLiteral("---"))) {
      EXPECT_EQ(line, QString(40, '-'));
    }
  }
  const QStringList entries = text.split(kSeparator);
  for (const QString& entry : entries) {
    const QString name = entry.section('\n', 0, 0);
    // An entry with only a name line has an empty notice here and fails both checks below.
    const QString notice = entry.section('\n', 1).trimmed();
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(name.trimmed().isEmpty());
    EXPECT_EQ(name, name.trimmed());
    EXPECT_TRUE(notice.contains(QStringLiteral("Copyright")));
    EXPECT_TRUE(notice.contains(QRegularExpression(QStringLiteral("License|licence|LICENSE"))));
  }
  const QStringList names = EntryNames(text);
  // A repeated name collapses in the set, making it smaller than the list.
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
}

// The shared libraries the program names, from its dynamic section.
std::vector<std::string> NeededLibraries(const QString& program) {
  QProcess readelf;
  readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), program});
  // Also false when readelf cannot be started or runs past 30 seconds.
  if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0) {
    return {};
  }
  std::vector<std::string> needed;
  // From a line ending in "(NEEDED) Shared library: [libz.so.1]" this captures "libz.so.1".
  const QRegularExpression pattern(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
  for (const QString& line : QString::fromUtf8(readelf.readAllStandardOutput()).split('\n')) {
    const QRegularExpressionMatch match = pattern.match(line);
    if (match.hasMatch()) {
      needed.push_back(match.captured(1).toStdString());
    }
  }
  return needed;
}

TEST(Acknowledgements, NameEveryLibraryTheProgramLinks) {
  const QString text = QString::fromUtf8(ReadAll(kResource));
  const QStringList names = EntryNames(text);
  const auto acknowledged = [&](const QString& part) {
    return std::any_of(names.begin(), names.end(), [&](const QString& name) { return name.contains(part); });
  };
  // The operating system's own: the C and C++ run-time, the OpenGL dispatch and the
  // sanitizers of test builds.
  const std::set<std::string> platform = {"libc.so.6",      "libm.so.6",     "libstdc++.so.6",
                                          "libgcc_s.so.1",  "libGLX.so.0",   "libOpenGL.so.0",
                                          "libasan.so.8",   "libubsan.so.1", "libtsan.so.2"};
  // Library file name prefix -> the entry that covers it.
  const std::vector<std::pair<std::string, QString>> covered = {
      {"libQt6", QStringLiteral("Qt 6")},          {"libvorbis", QStringLiteral("libvorbis")},
      {"libogg", QStringLiteral("libogg")},        {"libarchive", QStringLiteral("libarchive")},
      {"libasound", QStringLiteral("libasound")},  {"libgcrypt", QStringLiteral("Libgcrypt")},
      {"librubberband", QStringLiteral("Rubber Band")}, {"libz.so", QStringLiteral("zlib")}};

  const std::vector<std::string> needed = NeededLibraries(QStringLiteral(QARN_PROGRAM));
  // Without this, an empty list would skip the loop and pass with nothing checked.
  ASSERT_FALSE(needed.empty()) << "readelf could not read " << QARN_PROGRAM;
  for (const std::string& library : needed) {
    if (platform.count(library) != 0) {
      continue;
    }
    bool found = false;
    for (const auto& [prefix, entry] : covered) {
      // Matches only at the start of the name: "libz.so.1" meets the prefix "libz.so", while
      // "libzstd.so.1" does not.
      if (library.rfind(prefix, 0) == 0) {
        found = true;
        EXPECT_TRUE(acknowledged(entry)) << library << " is linked; no entry names " << entry.toStdString();
      }
    }
    // Fails for a library missing from both tables, so a new dependency needs a row above as well
    // as an entry in the text.
    EXPECT_TRUE(found) << "the program links " << library << ", which the acknowledgements do not name";
  }
  // Compiled in from headers, so no library names them; and what Qt Multimedia loads.
  for (const char* name : {"RapidJSON", "Asio", "GStreamer"}) {
    EXPECT_TRUE(acknowledged(QString::fromLatin1(name))) << name;
  }
}

}  // namespace
