#pragma once
// The marker tool: a named position that the operator can seek to. GUI thread only.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/timeline/edit_tool_controller.h"

namespace qarn::qt {

class MarkerToolController : public EditToolController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/MarkerTool.qml";
  static constexpr uint8_t kEventCode = 69;
  static constexpr const char* kNoName = "Enter a name for the marker.";
  static constexpr const char* kTooLong = "A marker text may hold at most 1024 bytes.";

  MarkerToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                       QObject* parent = nullptr);
  void connectToolSignals() override;

 signals:
  void markerToolClosing();

 public slots:
  void onMarkerButtonClicked(TL::BarsBeats position = {});
  void onMarkerCreationRequest(const QString& bar, int beat, const QString& value);
  void onMarkerEdit(cmn::QarnEvent* qarnEvent);
  void onMarkerChangeRequest(const QString& bar, int beat, const QString& value);
  void onMarkerToolClosing();

 private:
  // A name of blanks only, or a text past the limit, is refused in the window.
  bool acceptName_(const QString& value);
  // The tick of the position, raised to the song's start; in edit mode a position left
  // as it opened keeps the marker's own tick (reopening snaps to the nearest beat).
  uint32_t tick_(const QString& bar, int beat) const;

  std::optional<std::pair<QString, int>> m_opened;
};

}  // namespace qarn::qt
