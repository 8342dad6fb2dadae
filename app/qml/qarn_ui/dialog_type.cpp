/*
 * Maps dialog types to the text a window's "type" takes; the input mapping adds Lock and otherwise
 * defers to the message mapping.
 */
#include "app/qml/qarn_ui/dialog_type.h"

namespace qarn::qt {

QString MessageDialogTypeName(DialogType type) {
  switch (type) {
    case DialogType::Error:
      return QStringLiteral("error");
    case DialogType::Warning:
      return QStringLiteral("warning");
    // Also takes Lock and unnamed values such as 7.
    default:
      return QStringLiteral("info");
  }
}

QString InputDialogTypeName(DialogType type) {
  if (type == DialogType::Lock) {
    return QStringLiteral("lock");
  }
  return MessageDialogTypeName(type);
}

}  // namespace qarn::qt
