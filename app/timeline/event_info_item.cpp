/*
 * Reduces an event to the plain values and short label a view can show without holding the event.
 * The label is chosen by event code, and OSC messages are parsed further into an action and an id.
 */
#include "app/timeline/event_info_item.h"

#include <cmath>
#include <iostream>

#include "core/codes.h"
#include "core/qarn_event.h"

namespace qarn::qt {

EventInfoItem EventInfoItem::fromEvent(const cmn::QarnEvent& event) {
  EventInfoItem item;
  item.start = event.start();
  item.end = event.end();
  item.code = event.code();
  item.countText = EventCountText(event);
  item.paired = event.IsPairedEvent();
  return item;
}

QString EventCountText(const cmn::QarnEvent& event) {
  switch (event.code()) {
    // A count of 0 shows the infinity sign; 3 shows "3x".
    case codes::VAMP:
    case codes::REPEAT: {
      const int n = event.int_value();
      return n == 0 ? QString(QChar(0x221E)) : QString::number(n) + QStringLiteral("x");
    }
    case codes::TRANSPOSE: {
      const int v = event.int_value();
      // Negative numbers bring their own minus sign, so only the plus is added: 2 gives "+2", 0
      // gives "+0", -3 gives "-3".
      return v >= 0 ? QStringLiteral("+") + QString::number(v) : QString::number(v);
    }
    case codes::TEMPO_SCALE: {
      const float f = static_cast<float>(event.float_value()) * 100.0f;
      // Rounded, not cut off: a factor of 0.856 shows "86%".
      return QString::number(static_cast<long>(std::lround(f))) + QStringLiteral("%");
    }
    case codes::SFX:
    case codes::SFX_AMBIENT:
      return QString::fromStdString(event.sfx_properties().name());
    case codes::OSC:
      return DescribeOscMessage(event.osc_properties().Message());
    default:
      return {};
  }
}

// Example: "/qarn/sfx/door/fadeTo 0.5" has the id "door" and the action "fadeTo", and becomes
// "Fade door". Text matching no known form comes back trimmed but otherwise unchanged.
QString DescribeOscMessage(const std::string& message) {
  const QString a = QString::fromStdString(message).trimmed();
  static const QString sfxPrefix = QStringLiteral("/qarn/sfx/");
  if (a.startsWith(sfxPrefix)) {
    const qsizetype idEnd = a.indexOf(QLatin1Char('/'), sfxPrefix.size());
    if (idEnd < 0) {
      std::cerr << "Invalid format: Unable to find the ending '/'" << std::endl;
      return a;
    }
    const QString id = a.mid(sfxPrefix.size(), idEnd - sfxPrefix.size());
    const qsizetype actionEnd = a.indexOf(QLatin1Char(' '), idEnd + 1);
    // The action ends at the first space, which drops the arguments; without a space, -1 makes
    // mid() take the rest.
    QString action = a.mid(idEnd + 1, actionEnd < 0 ? -1 : actionEnd - idEnd - 1);
    // An empty action has no first letter to raise: the message stands as it is.
    if (action.isEmpty()) {
      return a;
    }
    const QString lower = action.toLower();
    if (lower == QLatin1String("play")) {
      action = QString(QChar(0x25B6));
    } else if (lower == QLatin1String("stop")) {
      action = QString(QChar(0x23F9));
    } else if (lower == QLatin1String("fadeto")) {
      action = QStringLiteral("Fade");
    } else {
      // Another action keeps its spelling apart from the raised first letter: "pause" becomes
      // "Pause".
      action[0] = action[0].toUpper();
    }
    return action + QLatin1Char(' ') + id;
  }
  // A prefix test, so whatever follows the address is left out of the label.
  if (a.startsWith(QLatin1String("/qarn/volume"))) {
    return QStringLiteral("Volume Change");
  }
  if (a.startsWith(QLatin1String("/qarn/fadeto"))) {
    return QStringLiteral("Fade To...");
  }
  return a;
}

}  // namespace qarn::qt
