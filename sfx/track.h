/*
 * Lets QML read, write and watch a few plain values through Qt properties. Writes from QML and
 * from C++ go through the same setters, so both raise the same signals. The class plays nothing
 * itself and derives no value from another.
 */
#pragma once
// One row of the active-audio list: the properties its QML delegate binds to.

#include <QObject>
#include <QString>

namespace qarn::sfx {

class Track : public QObject {
  Q_OBJECT
  Q_PROPERTY(quint64 id READ id WRITE setId NOTIFY idChanged FINAL)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged FINAL)
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged FINAL)
  Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged FINAL)
  Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged FINAL)
  Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged FINAL)
  Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY isPlayingChanged FINAL)
  Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY isPinnedChanged FINAL)

 public:
  explicit Track(QObject* parent = nullptr) : QObject(parent) {}
  // The copy gets the source's parent and with it that parent's ownership: the parent deletes the
  // copy if it is still alive, so a copy on the stack or held by value must be destroyed before
  // the parent. Signal connections are not copied.
  Track(const Track& other);
  Track(Track&& other) noexcept;

  quint64 id() const { return m_id; }
  QString name() const { return m_name; }
  QString path() const { return m_path; }
  double volume() const { return m_volume; }
  double duration() const { return m_duration; }
  double progress() const { return m_progress; }
  bool isPlaying() const { return m_isPlaying; }
  bool isPinned() const { return m_isPinned; }

  void setId(quint64 value);
  void setName(const QString& value);
  void setPath(const QString& value);
  void setVolume(double value);
  void setDuration(double value);
  void setProgress(double value);
  void setIsPlaying(bool value);
  void setIsPinned(bool value);

  // {"id": 3, "name": "…", …}; texts are not escaped.
  QString toString() const;

 signals:
  void idChanged(quint64 value);
  void nameChanged(QString value);
  void pathChanged(QString value);
  void volumeChanged(double value);
  void durationChanged(double value);
  void progressChanged(double value);
  void isPlayingChanged(bool value);
  void isPinnedChanged(bool value);

 private:
  quint64 m_id = 0;
  QString m_name;
  QString m_path;
  // None of these three numbers is clamped or checked against another: a progress beyond the
  // duration is stored and announced as given.
  double m_volume = 0.0;
  double m_duration = 0.0;
  double m_progress = 0.0;
  bool m_isPlaying = false;
  bool m_isPinned = false;
};

}  // namespace qarn::sfx
