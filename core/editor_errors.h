#pragma once
// The change-log editor's errors.

#include <stdexcept>

namespace CL {

// An edit that cannot be made: an event that is not in the log, a value that cannot be
// stored, an end before its start, a read-only change log. Nothing was changed.
class EditorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The history holds no step where one was asked for: nothing to undo, nothing to redo,
// or no step done whose codes could be read.
class EditorHistoryNoActionError : public EditorError {
 public:
  using EditorError::EditorError;
};

}  // namespace CL
