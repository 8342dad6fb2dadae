#pragma once
// The output-paths window: the show's named outputs with the device each plays on here,
// created hidden at every show load. The paths live in the change log (reported through
// AddOutputPathSignal and RemoveOutputPathSignal); the devices they are bound to live in
// "outputpathdevices.json" in the show folder, written by this controller.

#include "app/devices/output_paths_model.h"
#include "app/shell/qml_controller.h"
#include "core/change_log.h"
#include "sfx/audio_device.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qarn::qt {

class OutputPathsManagerController : public QmlController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/OutputPathsWindow.qml";
  static constexpr const char* kFileName = "outputpathdevices.json";
  static constexpr const char* kSaveErrorTitle = "Output Paths Not Saved";

  // `devices` lists this machine's outputs (the system's lister when null). The device
  // bindings of the show folder's file are applied to the change log's paths; a missing
  // or broken file leaves the change log's values. The window starts hidden.
  OutputPathsManagerController(const CL::ChangeLog::OutputPathMap& paths, QQmlEngine* engine, QObject* parent,
                               std::string showDirectory,
                               std::shared_ptr<const audio::DeviceControlInterface> devices = nullptr);
  ~OutputPathsManagerController() override;

  const std::shared_ptr<OutputPathsModel>& model() const { return m_model; }
  // Lists this machine's outputs for the window's choices, then shows it.
  void showWindow();
  std::string filePath() const;

  static CL::ChangeLog::OutputPathMap readOutputPathFile(const std::string& path);
  static bool writeOutputPathFile(const std::string& path, const CL::ChangeLog::OutputPathMap& paths);
  // Writes the rows' bindings to the show folder's file; throws on failure.
  void saveOutputPaths();
  // The requested name, or "<name> <n+1>" when rows named "<name>" (counting 1) or
  // "<name> <n>" exist, n the highest.
  QString uniquePathName(const QString& requested) const;

 signals:
  void AddOutputPathSignal(CL::OutputPath path);
  void RemoveOutputPathSignal(CL::OutputPath path);

 public slots:
  void onPathCreationRequest(const QString& pathName, const QString& pathDevice);
  void onPathChangeRequest(const QString& pathName, const QString& pathDeviceName);
  void onDeleteOutputPath();
  void onCloseWindow();

 private:
  int currentRow_() const;
  // The device list is taken once, when first needed: asking the audio server costs a
  // connection (and console noise where none runs), which a window that is never opened
  // and a show folder without bindings do not need.
  const std::vector<audio::AudioDevice>& devices_();
  std::string deviceIdForName_(const std::string& name);
  std::string deviceNameForId_(const std::string& id);
  // Saves; a failure is told with "Output Paths Not Saved" and the model keeps the change.
  void saveOrReport_();

  std::shared_ptr<OutputPathsModel> m_model;
  std::shared_ptr<const audio::DeviceControlInterface> m_lister;
  std::optional<std::vector<audio::AudioDevice>> m_devices;
  std::string m_showDirectory;
};

}  // namespace qarn::qt
