#pragma once
// What the show-content tests share: a data folder of the test's own (XDG_DATA_HOME)
// with the demo show installed as the current show, optionally on a show server, and
// event-loop spinning with a deadline.

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/shell/current_show_record.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace qarn::test {

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline bool Spin(const std::function<bool()>& done) {
  return Eventually([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  });
}

// Spins the loop for a while (for "nothing more happens" checks).
inline void SpinFor(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

class DemoDataHome {
 public:
  DemoDataHome() {
    const char* old = std::getenv("XDG_DATA_HOME");
    m_had = old != nullptr;
    if (m_had)
      m_old = old;
    ::setenv("XDG_DATA_HOME", m_dir.str().c_str(), 1);
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  }
  ~DemoDataHome() {
    if (m_had)
      ::setenv("XDG_DATA_HOME", m_old.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }

  // The product's data folder and the show folder in it.
  std::filesystem::path data() const { return m_dir.path() / "velora"; }
  std::filesystem::path show() const { return data() / "harbour_lights"; }

  // The demo show as the current show; `serverBaseUrl` empty: offline.
  void Install(const std::string& serverBaseUrl = {}, bool withCredentials = true) {
    std::filesystem::create_directories(data());
    std::filesystem::copy(QARN_DEMO_SHOW, show(), std::filesystem::copy_options::recursive);
    CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", serverBaseUrl}.Save(data().string());
    if (withCredentials) {
      ShowCredentials credentials;
      credentials.serverCredential = core::ApiCredential::FromHex("5ec2e7c0de");
      credentials.editorCode = core::ApiCredential::FromHex("ed170c0de0");
      credentials.Save(data().string());
    }
  }
  // The first change-log file of the installed show.
  std::filesystem::path DemoLog() const {
    for (const auto& entry : std::filesystem::directory_iterator(show())) {
      if (entry.path().extension() == ".logdata")
        return entry.path();
    }
    return {};
  }

 private:
  TempDir m_dir;
  bool m_had = false;
  std::string m_old;
};

}  // namespace qarn::test
