// A change log that holds a marker text past the typing limit (written elsewhere) through
// the whole program, over the demo show offscreen: the edit panel fills, edits are made
// and saved, and the saved log keeps the text whole.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/tests/walk_fixture.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_model.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/events.h"
#include "core/log_file_name.h"
#include "core/marker_text.h"
#include "player_core/interface.h"
#include "security/key_file.h"

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;

using test::Spin;

class LongMarkerTextTest : public test::WalkFixture {
 protected:
  LongMarkerTextTest() { m_data = test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW); }

  fs::path ShowFolder() const { return m_data / "harbour_lights"; }
  std::string KeyPath() const { return qarn_sec::KeyPathForShow(ShowFolder().string()); }
  fs::path Log(const char* version) const {
    return ShowFolder() / ("Qarn_Demo_Company-Harbour_Lights-" + std::string(version) + ".logdata");
  }

  // Version 1.1 of the demo's log with one more marker in song 1, whose text has
  // `length` bytes: written as a log at the limit, its text then grown in the stored
  // bytes (the length, a u32, lies just before the text), as a file from elsewhere.
  void WriteLogWithMarkerText(size_t length) {
    CL::ChangeLog log(Log("1.0").string(), KeyPath());
    log.SetVersion(cmn::QARNVersion(1, 1));
    auto& markers = log.GetSongLog("1").GetMarkers();
    const uint32_t tick = markers.size() == 0 ? 0 : markers.back().start() + 1;
    const std::string limit(CL::kMaxMarkerTextBytes, 'q');
    markers.push_back(CL::Marker(tick, limit, "marker.long"));
    std::string bytes = log.SaveToVector();
    const size_t at = bytes.find(limit);
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 4; ++i)
      bytes[at - 4 + static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    bytes.insert(at, length - limit.size(), 'q');
    ASSERT_TRUE(core::WriteNewContentFile(Log("1.1").string(), core::ContentKind::ChangeLog, KeyPath(), bytes));
  }

  std::string MarkerText(const CL::ChangeLog& log) {
    for (const auto& marker : log.GetSongLog("1").GetMarkers().elements())
      if (marker.EventId() == "marker.long")
        return marker.value();
    return "(none)";
  }

  fs::path m_data;
};

TEST_F(LongMarkerTextTest, ALogWithALongerMarkerTextIsEditedAndSavedWithTheTextWhole) {
  for (const size_t length : {CL::kMaxMarkerTextBytes + 1, size_t{5001}}) {
    SCOPED_TRACE(length);
    fs::remove(Log("1.1"));
    fs::remove(Log("1.2"));
    WriteLogWithMarkerText(length);
    ASSERT_TRUE(Launch(std::make_unique<VeloraPlayerFactory>(), [&] { return Main()->player() != nullptr; }));
    ASSERT_EQ(Main()->player()->GetLogVersion(), "1.1");
    // The edit panel is filled: editing is on.
    ASSERT_TRUE(Spin([&] { return Main()->editController() != nullptr; }))
        << "no edit controller: the edit panel was not filled";
    ASSERT_TRUE(Spin([&] { return !Main()->editModel()->panelEvents.empty(); }));

    // Another event deleted, as from the menu, and saved as 1.2.
    const size_t rows = Main()->editModel()->panelEvents.size();
    Panel()->property("eventListControl").value<QObject*>()->setProperty("currentIndex", 0);
    emit Main()->menu()->DeleteRequested();
    ASSERT_EQ(Main()->editModel()->panelEvents.size(), rows - 1);
    ASSERT_TRUE(Main()->hasUnsavedChanges());
    Main()->onSaveButton();
    EXPECT_FALSE(Main()->hasUnsavedChanges());
    ASSERT_TRUE(fs::is_regular_file(Log("1.2")));
    const CL::ChangeLog saved(Log("1.2").string(), KeyPath());
    EXPECT_EQ(MarkerText(saved), std::string(length, 'q'));
  }
}

}  // namespace
}  // namespace qarn::qt
