#pragma once
// The kind of a message or input dialog, passed around as an integer; values beyond the
// named ones are allowed and shown as information.

#include <QString>

namespace qarn::qt {

enum class DialogType : int { Error = 0, Warning = 1, Info = 2, Lock = 3 };

// The message window's "type": "error", "warning", otherwise "info".
QString MessageDialogTypeName(DialogType type);
// The input window's "type": as above, and "lock" for Lock.
QString InputDialogTypeName(DialogType type);

}  // namespace qarn::qt
