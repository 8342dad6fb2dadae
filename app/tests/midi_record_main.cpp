// The program as its entry runs it, on the virtual MIDI backend, recording every event it
// sends: the record goes to the file QARN_TEST_MIDI_RECORD names as the program ends, in
// order or at once (its display gone), one event a line: "<port> <status> <data 1>
// <data 2>" in hexadecimal, in the order sent.
#include <QtQml/qqmlextensionplugin.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell/musical_app.h"
#include "core/abrupt_end.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/virtual/virtual_midi_backend.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace {

void WriteRecord(const char* path) {
  qarn::mme::VirtualMidiBackend* backend = qarn::mme::GetVirtualMidiBackend();
  if (backend == nullptr || path == nullptr)
    return;
  std::string text;
  for (const auto& sent : backend->Captured()) {
    char line[32];
    std::snprintf(line, sizeof line, "%u %02x %02x %02x\n", static_cast<unsigned>(sent.port), sent.Status(),
                  sent.Data1(), sent.Data2());
    text += line;
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t written = ::write(fd, text.data() + at, text.size() - at);
    if (written <= 0)
      break;
    at += static_cast<std::size_t>(written);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char* argv[]) {
  qarn::qt::InstallTerminationSignals();
  const char* record = std::getenv("QARN_TEST_MIDI_RECORD");
  if (qarn::mme::VirtualMidiBackend* backend = qarn::mme::GetVirtualMidiBackend())
    backend->SetRecording(true);
  // Registered before the program's own: run after them, its notes off included.
  qarn::core::AbruptEndDuty written([record] { WriteRecord(record); });
  { qarn::qt::VeloraApp app(argc, argv); }
  WriteRecord(record);
  return 0;
}
