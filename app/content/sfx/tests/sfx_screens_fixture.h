#pragma once
// What the effect screens' tests share: an installed effect folder of the test's own
// (the first XDG_DATA_DIRS entry points at it for the test's lifetime), written with
// small real effect files, and a built show whose change log holds effect instances,
// under a recording player interface.

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/content_codec.h"
#include "core/events.h"
#include "core/testing/builders.h"
#include "player_core/tests/interface_fixture.h"
#include "sfx/tests/sfx_fixtures.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace qarn::qt::test {

// Sets an environment variable for the scope; restores the old value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
      m_old = old;
      m_had = true;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_had) {
      ::setenv(m_name, m_old.c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

// Three effects: two primary (Car, Door) and one ambient (Bell).
inline const char* kThreeEffects = R"({"metadata": {"version": "1.1", "count": 2, "ambientCount": 1},
  "sfx": [{"id": "car", "name": "Car", "path": "car.sfx"}, {"id": "door", "name": "Door", "path": "door.sfx"}],
  "ambient": [{"id": "bell", "name": "Bell", "path": "bell.sfx"}]})";

// An installed effect folder: XDG_DATA_HOME and XDG_DATA_DIRS of the test's own, with
// the manifest (when given) and a short sine effect file for every name in `files`.
class InstalledEffects {
 public:
  explicit InstalledEffects(const std::string& manifest = kThreeEffects,
                            const std::vector<std::string>& files = {"car", "door", "bell", "zebra", "apple"})
      : m_home("XDG_DATA_HOME", m_dir.File("home")), m_dirs("XDG_DATA_DIRS", m_dir.File("sys")) {
    std::filesystem::create_directories(Folder());
    for (const auto& name : files) {
      sfx::test::WriteBytes(Folder() + "/" + name + ".sfx", sfx::test::SineEffectFile(2, 44100, 4410));
    }
    if (!manifest.empty()) {
      WriteManifest(manifest);
    }
  }
  std::string Folder() const { return m_dir.File("sys") + "/qarn_data/sfx"; }
  void WriteManifest(const std::string& text) const { std::ofstream(Folder() + "/manifest.json") << text; }
  void RemoveManifest() const { std::filesystem::remove(Folder() + "/manifest.json"); }

 private:
  qarn::test::TempDir m_dir;
  ScopedEnv m_home;
  ScopedEnv m_dirs;
};

inline CL::Sfx Instance(const std::string& eventId, const std::string& effectId, const std::string& name = "",
                        float volume = 0.8f) {
  CL::SfxProperties properties(name, "", effectId, 0, volume, 0.5f, 0.0f);
  return CL::Sfx(0, eventId, properties);
}

// A one-song show whose change log holds the given instances, under a TestInterface.
struct ShowWithInstances {
  explicit ShowWithInstances(const std::vector<CL::Sfx>& instances) {
    core::SetContentCodec(nullptr);
    core::test::SongSpec shape;
    shape.bars = 4;
    const qarn_midi::ShowData data = core::test::BuildShow(1, shape);
    folder.WriteShow(data);
    CL::ChangeLog log = core::test::BuildChangeLog(data, false);
    // Only the test's own instances.
    log.GetSoundEffects().clear();
    for (const auto& instance : instances) {
      log.AddSoundEffect(instance);
    }
    folder.WriteLog(log, "show-1.0.logdata");
    face = std::make_shared<player_test::TestInterface>(folder.show(), folder.settings());
  }
  player_test::ShowFolder folder;
  std::shared_ptr<player_test::TestInterface> face;
};

template <typename Predicate>
bool Spin(Predicate done) {
  return qarn::test::Eventually([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  });
}

}  // namespace qarn::qt::test
