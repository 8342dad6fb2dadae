/*
 * Checks the folders chosen on the page, copies the matching files and reports the outcome as one
 * message. package() gathers every input error first, then fills a temporary folder inside the
 * destination and renames it to the show's name as the last step. packageSfx() instead replaces
 * files one by one in a folder that already exists. Both get their file lists from FilesIn and end
 * in report_, whether they succeed or fail.
 */
#include "app/qml/qarn_ui/packager_controller.h"

#include "kit/numeric_string_compare.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qarn::qt {

namespace {

QStringList FilesIn(const QString& folder, const QStringList& patterns) {
  // An empty path has to be caught here, because QDir takes it as the current directory and would
  // list the files there.
  if (folder.isEmpty()) {
    return {};
  }
  // Name filters ignore letter case unless QDir::CaseSensitive is given, so "A.MID" matches
  // "*.mid".
  QStringList names = QDir(folder).entryList(patterns, QDir::Files | QDir::Readable);
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return kit::NumericStringCompare{}(a.toStdString(), b.toStdString());
  });
  return names;
}

bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// The show name becomes a folder name: only a bare name is taken.
bool IsBareName(const QString& name) {
  return !name.trimmed().isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\') &&
         !name.contains(QChar(0));
}

// Copies the named files of `from` into `to` (created); returns the first failure, empty
// when all went.
QString CopyAll(const QString& from, const QStringList& names, const QString& to) {
  // Runs before the names are looked at, so an empty list still gives an empty folder, and `from`
  // is then not read.
  if (!QDir().mkpath(to)) {
    return QStringLiteral("Error: Cannot create folder %1").arg(to);
  }
  // Stops at the first failure; files already copied stay in `to` for the caller to clear away.
  for (const QString& name : names) {
    if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name))) {
      return QStringLiteral("Error: Cannot copy %1").arg(QDir(from).filePath(name));
    }
  }
  return {};
}

const QStringList kMidiPatterns{QStringLiteral("*.mid"), QStringLiteral("*.midi")};
const QStringList kImagePatterns{QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")};
const QStringList kSfxPatterns{QStringLiteral("*.ogg")};

}  // namespace

PackagerController::PackagerController(QObject* parent) : QObject(parent) {
  // The property is written straight to its member, with no setter to do the work, so the change
  // signal is what brings the file list up to date.
  connect(this, &PackagerController::sourceDirectoryChanged, this, &PackagerController::refreshFiles_);
}

QString PackagerController::versionString() const {
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

void PackagerController::refreshFiles_() {
  QStringList files = FilesIn(m_sourceDirectory, kMidiPatterns);
  if (files != m_files) {
    m_files = std::move(files);
    emit filesChanged();
  }
}

void PackagerController::report_(const QString& body) {
  // The body is set and announced before the flag, so a handler of messageChanged already reads
  // the new text. The signal goes out even when the flag was still true, so a second report is
  // announced too.
  m_messageBody = body;
  emit messageBodyChanged();
  m_message = true;
  emit messageChanged();
}

void PackagerController::package() {
  // Errors are collected so that a bad name and a missing source show up together as two lines of
  // one message. Nothing is written to the disk until this list has proved empty.
  QStringList errors;
  if (!IsBareName(m_name)) {
    errors << QStringLiteral("Error: The show name must be a plain name, not a path: \"%1\"").arg(m_name);
  }
  if (!IsFolder(m_sourceDirectory)) {
    errors << QStringLiteral("Error: Source Directory not found: \"%1\"").arg(m_sourceDirectory);
  }
  if (!IsFolder(m_destinationDirectory)) {
    errors << QStringLiteral("Error: Destination Directory not found: \"%1\"").arg(m_destinationDirectory);
  }
  // Listed again because files may have come or gone since the path was set.
  refreshFiles_();
  if (errors.isEmpty() && m_files.isEmpty()) {
    errors << QStringLiteral("Error: No MIDI files in \"%1\"").arg(m_sourceDirectory);
  }
  // "Gala" in "/shows" gives "/shows/Gala". The path is used only while there are no errors, since
  // a refused name could lead outside the destination.
  const QString target = QDir(m_destinationDirectory).filePath(m_name);
  if (errors.isEmpty() && QFileInfo::exists(target)) {
    errors << QStringLiteral("Error: \"%1\" already exists; it was left as it is.").arg(target);
  }
  if (!errors.isEmpty()) {
    report_(errors.join('\n'));
    return;
  }

  QStringList warnings;
  QStringList images;
  QStringList effects;
  // Images are optional: an empty path gives an empty list without a warning, while a path that is
  // no folder gives a warning and packaging goes on. Sound effects below work the same way.
  if (!m_imageDirectory.isEmpty() && !IsFolder(m_imageDirectory)) {
    warnings << QStringLiteral("Warning: Image Directory not found: \"%1\"; no images packaged.").arg(m_imageDirectory);
  } else {
    images = FilesIn(m_imageDirectory, kImagePatterns);
  }
  if (!m_soundEffectsDirectory.isEmpty() && !IsFolder(m_soundEffectsDirectory)) {
    warnings << QStringLiteral("Warning: Sound Effects Directory not found: \"%1\"; no sound effects packaged.")
                    .arg(m_soundEffectsDirectory);
  } else {
    effects = FilesIn(m_soundEffectsDirectory, kSfxPatterns);
  }

  // Placed inside the destination so that the final rename stays within one folder and needs no
  // copying between file systems.
  QTemporaryDir staging(QDir(m_destinationDirectory).filePath(QStringLiteral(".packaging-XXXXXX")));
  if (!staging.isValid()) {
    report_(QStringLiteral("Error: Cannot write into \"%1\"").arg(m_destinationDirectory));
    return;
  }
  QString failure = CopyAll(m_sourceDirectory, m_files, staging.filePath(QStringLiteral("midi")));
  if (failure.isEmpty()) {
    failure = CopyAll(m_imageDirectory, images, staging.filePath(QStringLiteral("images")));
  }
  if (failure.isEmpty()) {
    failure = CopyAll(m_soundEffectsDirectory, effects, staging.filePath(QStringLiteral("sfx")));
  }
  if (failure.isEmpty() && !QDir().rename(staging.path(), target)) {
    failure = QStringLiteral("Error: Cannot move the package into place at \"%1\"").arg(target);
  }
  if (!failure.isEmpty()) {
    report_(failure);  // the staging folder goes with `staging`
    return;
  }
  // The folder now stands under its final name, so there is nothing left for `staging` to remove.
  staging.setAutoRemove(false);
  QStringList lines = warnings;
  // The numbers go in first and both texts in a single arg call, so a path that contains "%5" is
  // not taken for a place marker.
  lines << QStringLiteral("Packaged %1 MIDI files, %2 images and %3 sound effects into \"%4\"%5.")
               .arg(m_files.size())
               .arg(images.size())
               .arg(effects.size())
               .arg(target, m_advancedFeatures ? QStringLiteral(" with advanced features") : QString());
  report_(lines.join('\n'));
}

void PackagerController::packageSfx() {
  if (!IsFolder(m_sfxSourceDirectory)) {
    report_(QStringLiteral("Error: SFX Source Directory not found: \"%1\"").arg(m_sfxSourceDirectory));
    return;
  }
  if (!IsFolder(m_sfxDestinationDirectory)) {
    report_(QStringLiteral("Error: SFX Destination Directory not found: \"%1\"").arg(m_sfxDestinationDirectory));
    return;
  }
  const QStringList effects = FilesIn(m_sfxSourceDirectory, kSfxPatterns);
  if (effects.isEmpty()) {
    report_(QStringLiteral("Error: No .ogg files in \"%1\"").arg(m_sfxSourceDirectory));
    return;
  }
  const QDir from(m_sfxSourceDirectory);
  const QDir to(m_sfxDestinationDirectory);
  // Stops at the first failure without undoing earlier files: if the third of five fails, the
  // first two are already in place.
  for (const QString& name : effects) {
    // Copied beside its final name and renamed over it, so an old copy is replaced whole.
    const QString partial = to.filePath(QStringLiteral(".%1.part").arg(name));
    // QFile::copy does not overwrite, so a partial file left by an interrupted run would make the
    // copy fail.
    QFile::remove(partial);
    std::error_code ec;
    if (!QFile::copy(from.filePath(name), partial)) {
      report_(QStringLiteral("Error: Cannot copy \"%1\"").arg(from.filePath(name)));
      return;
    }
    // Replaces an existing file, which QFile::rename refuses to do; with `ec` a failure is
    // returned rather than thrown.
    std::filesystem::rename(partial.toStdString(), to.filePath(name).toStdString(), ec);
    if (ec) {
      QFile::remove(partial);
      report_(QStringLiteral("Error: Cannot write \"%1\"").arg(to.filePath(name)));
      return;
    }
  }
  report_(QStringLiteral("Packaged %1 sound effects into \"%2\".").arg(effects.size()).arg(m_sfxDestinationDirectory));
}

}  // namespace qarn::qt
