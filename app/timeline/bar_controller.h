#pragma once
// One bar or beat line of the timeline's bar row: it owns a TimeBar view item. The row
// recycles these for whichever lines are in view, so a line's data may change over
// its life (bind). GUI thread only.

#include <QPointer>
#include <QString>

#include "app/shell/qml_controller.h"

class QPropertyAnimation;
class QQmlComponent;
class QQuickItem;

namespace qarn::qt {

// The parts of a line's item made only when first needed: most lines never show their
// number, and one line of a song is its end bar. The row owns the components.
struct BarParts {
  static constexpr const char* kLabelUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimeBarLabel.qml";
  static constexpr const char* kEndMarkUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimeBarEndMark.qml";
  QQmlComponent* label = nullptr;
  QQmlComponent* endMark = nullptr;
};

class BarController : public QmlController {
  Q_OBJECT

 public:
  static constexpr const char* kUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimeBar.qml";
  // A beat line fades out below this scale.
  static constexpr double kBeatVisibilityThreshold = 1.0;

  // From the row's one TimeBar component and its parts' components.
  BarController(QQmlComponent& component, const BarParts& parts, const QString& label, int position, bool isBar,
                double scale, QObject* parent);

  // Gives the view another line's data and state outright, with no animation.
  void bind(const QString& label, int position, bool isBar, bool isEndBar, int z, double scale, bool shown,
            bool showLabel);
  // Nothing when the scale is unchanged; a beat line fades out below the threshold and
  // back in at or above it (outright when immediate).
  void setViewScale(double scale, bool immediate);
  void setEndBar(bool isEndBar);
  void setShowLabel(bool show);
  // A beat line fades in only while its scale is at least the threshold.
  void fadeIn(bool immediate);
  void fadeOut(bool immediate);
  // Hides the item for the spare pool, leaving its fades to the next bind.
  void hideNow();

  bool isBar() const { return m_isBar; }
  const QString& label() const { return m_label; }
  double viewScale() const { return m_viewScale; }

 private:
  void init_(int position, double scale);
  // Stops any fade and sets the line and the item outright.
  void showNow_(bool shown);
  // Fades the line in or out over 500 ms from where it stands; a fade out ends by
  // hiding the item. A fade already running the same way runs on.
  void fade_(bool in);
  QQuickItem* line_() const;
  // Makes the number or the end mark when it is first to show.
  void makeParts_();
  QQuickItem* makePart_(QQmlComponent* component);

  double m_viewScale = 1.0;
  bool m_isBar = true;
  bool m_isEndBar = false;
  bool m_showLabel = false;
  BarParts m_parts;
  QPointer<QQuickItem> m_labelItem;
  QPointer<QQuickItem> m_endMarkItem;
  // The line's opacity and visibility as the last showNow left them, while no fade has
  // run since (a fresh TimeBar shows its line).
  bool m_lineSettled = true;
  bool m_lineShown = true;
  int m_position = 0;
  QString m_label;
  QPointer<QPropertyAnimation> m_fade;
  bool m_fadingIn = false;
};

}  // namespace qarn::qt
