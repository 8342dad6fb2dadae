#pragma once
// The back end of the show packager page: it lists the MIDI files of the source folder
// and packages a show (or a folder of sound effects) into the destination, reporting the
// outcome through message and messageBody. GUI thread only.
//
// A show package is a folder named after the show inside the destination, holding
// midi/, images/ and sfx/. It is built under a temporary name and renamed into place,
// so a failed run leaves no half-written package, and an existing package is never
// overwritten.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

namespace qarn::qt {

class PackagerController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name MEMBER m_name NOTIFY nameChanged)
  Q_PROPERTY(QString sourceDirectory MEMBER m_sourceDirectory NOTIFY sourceDirectoryChanged)
  Q_PROPERTY(QString destinationDirectory MEMBER m_destinationDirectory NOTIFY destinationDirectoryChanged)
  Q_PROPERTY(QString imageDirectory MEMBER m_imageDirectory NOTIFY imageDirectoryChanged)
  Q_PROPERTY(QString soundEffectsDirectory MEMBER m_soundEffectsDirectory NOTIFY soundEffectsDirectoryChanged)
  Q_PROPERTY(bool advancedFeatures MEMBER m_advancedFeatures NOTIFY advancedFeaturesChanged)
  Q_PROPERTY(QString sfxSourceDirectory MEMBER m_sfxSourceDirectory NOTIFY sfxSourceDirectoryChanged)
  Q_PROPERTY(QString sfxDestinationDirectory MEMBER m_sfxDestinationDirectory NOTIFY sfxDestinationDirectoryChanged)
  Q_PROPERTY(QStringList files READ files NOTIFY filesChanged)
  Q_PROPERTY(bool message MEMBER m_message NOTIFY messageChanged)
  Q_PROPERTY(QString messageBody MEMBER m_messageBody NOTIFY messageBodyChanged)

 public:
  explicit PackagerController(QObject* parent = nullptr);

  // The MIDI files (".mid", ".midi", any letter case) directly in the source folder, in
  // numeric-aware order of their names.
  QStringList files() const { return m_files; }

  Q_INVOKABLE QString versionString() const;
  Q_INVOKABLE void package();
  Q_INVOKABLE void packageSfx();

 signals:
  void nameChanged();
  void sourceDirectoryChanged();
  void destinationDirectoryChanged();
  void imageDirectoryChanged();
  void soundEffectsDirectoryChanged();
  void advancedFeaturesChanged();
  void sfxSourceDirectoryChanged();
  void sfxDestinationDirectoryChanged();
  void filesChanged();
  void messageChanged();
  void messageBodyChanged();

 private:
  void refreshFiles_();
  void report_(const QString& body);

  QString m_name;
  QString m_sourceDirectory;
  QString m_destinationDirectory;
  QString m_imageDirectory;
  QString m_soundEffectsDirectory;
  bool m_advancedFeatures = false;
  QString m_sfxSourceDirectory;
  QString m_sfxDestinationDirectory;
  QStringList m_files;
  bool m_message = false;
  QString m_messageBody;
};

}  // namespace qarn::qt
