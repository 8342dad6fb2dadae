// Sharing, fetching and choosing change logs against the loopback fake server: the
// main controller's slots and the past-logs window over the demo show, with the
// numbering, the server's names and the failures that must leave the log in use as
// it was. Offscreen.
#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QUrlQuery>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "app/content/changelog_manager_controller.h"
#include "app/content/discard_confirmation.h"
#include "app/content/tests/content_test_support.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/qml/qarn_ui/input_dialog_controller.h"
#include "app/shell/musical_main_controller.h"
#include "app/content/score_view_controller.h"
#include "app/shell/show_manager.h"
#include "app/shell/velora_player_factory.h"
#include "core/change_log.h"
#include "networking_http/network_settings.h"
#include "networking_http/tests/fake_http_server.h"
#include "player_core/interface.h"
#include "security/key_file.h"

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Spin;

// Drives the real launcher and main controller against canned answers. The handler answers from
// m_replies by path and logs each request in m_requests, so a test can set an answer, press a
// button through a slot, then check the dialog, the files in the show folder, the version in use
// and the calls made.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    networking::NetworkSettings settings = networking::GetNetworkSettings();
    // The copy is taken before the timeout is changed, because the destructor writes the whole set
    // back and later tests must not inherit the 30 seconds.
    m_saved = settings;
    settings.apiTimeout = 30s;
    networking::SetNetworkSettings(settings);
    m_replies["/getallshowfiles"] = {200, R"({"files":[],"customer_name":"C","show_name":"S","license_id":"9"})"};
    m_replies["/sendchangelogbyversion"] = {200, "{}"};
    m_server.SetHandler([this](const test::FakeRequest& request) {
      // Replies are keyed without the query, so "/file/log?token=SECRET" is answered by the entry
      // for "/file/log".
      const std::string path = request.target.left(request.target.indexOf('?')).toStdString();
      // Recorded before the lookup, so a request that ends in the 404 still shows up in Paths().
      m_requests.push_back(request);
      const auto found = m_replies.find(path);
      return found == m_replies.end() ? test::FakeReply{404, "unknown"} : found->second;
    });
    m_home.Install(m_server.BaseUrl().toStdString());
  }
  ~ServerTest() override {
    // The launcher holds a pointer to the engine, so it goes first. Deferred deletions it leaves
    // behind are then run here, while the engine is still alive, instead of staying queued into
    // the next test.
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    networking::SetNetworkSettings(m_saved);
  }

  MusicalMainController* Launch() {
    m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>());
    MusicalMainController* controller = m_launcher->mainController();
    EXPECT_NE(controller, nullptr);
    EXPECT_NE(controller->player(), nullptr);
    // Drops whatever was requested during startup, so Paths() begins with the first call a test
    // causes itself.
    m_requests.clear();
    return controller;
  }
  // The demo's change log as plain bytes with another version, as the server serves it.
  QByteArray PlainLog(int major, int minor) const {
    // The demo log is opened with the show's key and only this copy in memory gets the new
    // version; the file on disk keeps its own.
    CL::ChangeLog log(m_home.DemoLog().string(), qarn_sec::KeyPathForShow(m_home.show().string()));
    log.SetVersion(cmn::QARNVersion(static_cast<uint16_t>(major), static_cast<uint16_t>(minor)));
    return QByteArray::fromStdString(log.SaveToVector());
  }
  // The name and the version are independent here: nothing derives one from the other, so the
  // caller has to keep them in step, as in "Co-Show-7.2.logdata" with 7 and 2.
  void SaveLocal(const std::string& name, int major, int minor) const {
    CL::ChangeLog log(m_home.DemoLog().string(), qarn_sec::KeyPathForShow(m_home.show().string()));
    log.SetVersion(cmn::QARNVersion(static_cast<uint16_t>(major), static_cast<uint16_t>(minor)));
    log.Save((m_home.show() / name).string());
  }
  // A download takes two requests, and this prepares both: the answer that names the link and the
  // file behind it. It replaces any earlier "/file/log" entry, so a test that wants a damaged file
  // must set that entry afterwards. The name goes into the JSON unescaped and must not contain
  // quotes or backslashes.
  void ServeLink(int major, int minor, const std::string& name) {
    m_replies["/getchangeloglinkbyversion"] = {
        200, QByteArray::fromStdString(R"({"result":{"major":)" + std::to_string(major) + R"(,"minor":)" +
                                       std::to_string(minor) + R"(,"update_time":10,"download_link":")" +
                                       m_server.BaseUrl().toStdString() + R"(/file/log?token=SECRET","key":"",)" +
                                       R"("etype":"NONE","recommendedFilename":")" + name + R"("}})")};
    m_replies["/file/log"] = {200, PlainLog(major, minor)};
  }
  // Takes the JSON objects separated by commas, without the surrounding brackets, so an empty
  // string gives an empty list.
  void ServeVersions(const std::string& list) {
    m_replies["/getavailablelogs"] = {200, QByteArray::fromStdString(R"({"result":{"available_logs":[)" + list + "]}}")};
  }
  // Tests compare this set before and after an action: an equal set means that no log appeared or
  // vanished, though it does not show whether the contents of a file changed.
  std::set<std::string> Logs() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_home.show())) {
      // Only the last extension counts, so a leftover ending in ".tmp" is not listed here and has
      // to be looked for separately.
      if (entry.path().extension() == ".logdata")
        names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Gives a pair of empty strings when there is no dialog, so a test that expects a message fails
  // on the comparison instead of following a null pointer.
  std::pair<QString, QString> Dialog(MusicalMainController* controller) const {
    DialogController* dialog = controller->messageDialog();
    if (dialog == nullptr || dialog->qmlObject() == nullptr)
      return {};
    return {dialog->qmlObject()->property("title").toString(), dialog->qmlObject()->property("text").toString()};
  }
  // Keeps the order of arrival, which lets a test prove that one call came before another and that
  // no further call was made.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& r : m_requests)
      paths.push_back(r.target.left(r.target.indexOf('?')).toStdString());
    return paths;
  }

  networking::NetworkSettings m_saved;
  test::DemoDataHome m_home;
  test::FakeHttpServer m_server;
  // Looked up at the time of each request, so changing an entry after Launch() affects the next
  // call.
  std::map<std::string, test::FakeReply> m_replies;
  std::vector<test::FakeRequest> m_requests;
  QQmlApplicationEngine m_engine;
  // Declared after the engine it points to, so it would also be destroyed before it.
  std::unique_ptr<Launcher> m_launcher;
};

TEST_F(ServerTest, ShareSavesAboveEveryServerAndLocalVersionAndUploadsIt) {
  // The highest version stands in the middle of the list, so taking the first or the last entry
  // would give the wrong number. The share takes the major after the highest one and restarts the
  // minor: 4.2 leads to 5.0.
  ServeVersions(R"({"major":1,"minor":0,"update_time":1},{"major":4,"minor":2,"update_time":2},
                  {"major":2,"minor":7,"update_time":3})");
  MusicalMainController* controller = Launch();
  const std::set<std::string> before = Logs();
  controller->onSaveAndUploadButton();
  EXPECT_EQ(Dialog(controller).first, "Share Complete");
  EXPECT_EQ(controller->player()->GetLogVersion(), "5.0");
  // The server's versions must be known before a number can be chosen, so the list is asked for
  // first. This is an ASSERT because the second request is indexed below.
  ASSERT_EQ(Paths(), (std::vector<std::string>{"/getavailablelogs", "/sendchangelogbyversion"}));
  const QUrlQuery query(QString::fromUtf8(m_requests[1].target.mid(m_requests[1].target.indexOf('?') + 1)));
  EXPECT_EQ(query.queryItemValue("version_major"), "5");
  EXPECT_EQ(query.queryItemValue("version_minor"), "0");
  EXPECT_EQ(Logs().size(), before.size() + 1);

  // Local logs at 7.x, the server at 6.x: the share is 8.0 and overwrites nothing.
  SaveLocal("Co-Show-7.0.logdata", 7, 0);
  SaveLocal("Co-Show-7.2.logdata", 7, 2);
  ServeVersions(R"({"major":6,"minor":3,"update_time":1})");
  // Taken after both 7.x files are written, so the count at the end measures the second share
  // alone.
  const std::set<std::string> withSevens = Logs();
  controller->onSaveAndUploadButton();
  // The local 7.2 is newer than the log in use: the share asks first; Save Anyway.
  ASSERT_NE(controller->newerLogPrompt(), nullptr);
  ASSERT_NE(controller->newerLogPrompt()->window(), nullptr);
  // Raises the prompt's signal as its button would. The save then completes within this call, so
  // the version can be checked at once.
  QMetaObject::invokeMethod(controller->newerLogPrompt()->window(), "accepted");
  EXPECT_EQ(controller->player()->GetLogVersion(), "8.0");
  // Exactly one more name: had the share reused an existing file name, the count would have stayed
  // the same.
  EXPECT_EQ(Logs().size(), withSevens.size() + 1);
}

// Another copy's newer save left empty by a crash: the share numbers past it and names
// it, also when the upload fails after the local save; the file stays.
TEST_F(ServerTest, AShareNamesANewerLocalLogItCannotRead) {
  ServeVersions(R"({"major":1,"minor":0,"update_time":1})");
  MusicalMainController* controller = Launch();
  const std::string demo = m_home.DemoLog().filename().string();
  // Cuts at the last dash, because the show's part of the name has dashes too:
  // "Qarn_Demo_Company-Harbour_Lights-1.1.logdata" leaves "Qarn_Demo_Company-Harbour_Lights".
  const std::string stem = demo.substr(0, demo.rfind('-'));
  for (const bool uploads : {false, true}) {
    SCOPED_TRACE(uploads ? "uploaded" : "upload failed");
    m_replies["/sendchangelogbyversion"] = uploads ? test::FakeReply{200, "{}"} : test::FakeReply{500, "down"};
    // Both rounds share one controller, so the numbers must climb. The failed upload meets 3.0 and
    // leaves the player on 4.0; the second round therefore needs a file above that, and 6.0 leads
    // to 7.0.
    const int major = uploads ? 6 : 3;
    const std::string unreadable = stem + "-" + std::to_string(major) + ".0.logdata";
    // The temporary stream creates the file and closes it at the end of the statement, leaving
    // zero bytes. Its version can then be learned only from its name.
    std::ofstream(m_home.show() / unreadable);
    controller->onSaveAndUploadButton();
    // A readable newer log makes the share ask first; one that cannot be read does not hold it up
    // and is reported afterwards.
    EXPECT_EQ(controller->newerLogPrompt(), nullptr);
    EXPECT_EQ(Dialog(controller).first, uploads ? "Share Complete" : "Save and Share Failed");
    const std::string saved = std::to_string(major + 1) + ".0";
    const QString said = QString::fromStdString("The change log " + unreadable +
                                                " cannot be read, so these edits were saved after it as version " +
                                                saved + "; the file is left as it is.");
    // The dialog carries the sentence only when the upload worked. After a failed upload the
    // status text is the place where it can be read, which is why that is checked in both rounds.
    EXPECT_EQ(Dialog(controller).second.contains(said), uploads) << Dialog(controller).second.toStdString();
    EXPECT_TRUE(controller->statusText().contains(said)) << controller->statusText().toStdString();
    EXPECT_EQ(controller->player()->GetLogVersion(), saved);
    EXPECT_EQ(fs::file_size(m_home.show() / unreadable), 0u);
    controller->messageDialog()->qmlObject()->setProperty("visible", false);  // read and closed
  }
}

// Four failures in a row on one controller, each one step further along: no version list, no free
// number, no local write, no upload. The SaveFailed count runs through all of them, so each must
// raise the signal once.
TEST_F(ServerTest, ShareFailuresSaveNothingOrKeepTheLocalFileAndSaySo) {
  m_replies["/getavailablelogs"] = {401, "no"};
  MusicalMainController* controller = Launch();
  int failed = 0;
  QObject::connect(controller, &MusicalMainController::SaveFailed, [&] { ++failed; });
  const std::set<std::string> before = Logs();
  controller->onSaveAndUploadButton();
  EXPECT_EQ(Dialog(controller), std::make_pair(QString("Server Error on Save"),
                                               QString("Failed to get current log on server. Check internet "
                                                       "connectivity?")));
  EXPECT_EQ(Logs(), before);
  EXPECT_EQ(failed, 1);

  // 255 is the last major a log can get, so with it taken on the server the share has no next
  // number and stops before it writes anything.
  ServeVersions(R"({"major":255,"minor":0,"update_time":1})");
  controller->onSaveAndUploadButton();
  EXPECT_EQ(Dialog(controller).first, "Save Failed");
  EXPECT_EQ(Dialog(controller).second, "No further version number is available for this log.");
  EXPECT_EQ(Logs(), before);

  // A save that cannot be written (the show folder gone for the moment): the log keeps
  // its version and nothing is sent.
  ServeVersions(R"({"major":3,"minor":0,"update_time":1})");
  const fs::path away = m_home.show().string() + ".away";
  // With the folder moved away the version list is still fetched, but the local write of what
  // would be 4.0 has nowhere to go.
  fs::rename(m_home.show(), away);
  m_requests.clear();
  controller->onSaveAndUploadButton();
  // Moved back before the checks, because the next share and Logs() need the folder in place.
  fs::rename(away, m_home.show());
  EXPECT_EQ(Dialog(controller).first, "Save and Share Failed");
  EXPECT_EQ(controller->player()->GetLogVersion(), "1.0");
  // The upload comes after the local save, so when the save fails the list request is the only one
  // made.
  EXPECT_EQ(Paths(), std::vector<std::string>{"/getavailablelogs"});
  // Covers two steps: the refused number and the failed write each add one.
  EXPECT_EQ(failed, 3);

  ServeVersions(R"({"major":1,"minor":0,"update_time":1})");
  m_replies["/sendchangelogbyversion"] = {500, "down"};
  controller->onSaveAndUploadButton();
  EXPECT_EQ(Dialog(controller), std::make_pair(QString("Save and Share Failed"),
                                               QString("The edits failed to upload. Upload returned an error.")));
  // The new local file stays and the player is on it.
  EXPECT_EQ(Logs().size(), before.size() + 1);
  EXPECT_EQ(controller->player()->GetLogVersion(), "2.0");
  EXPECT_EQ(failed, 4);
}

TEST_F(ServerTest, TheLatestLogIsFetchedIntoTheShowFolderAndBecomesTheLogInUse) {
  m_replies["/getlatestlog"] = {200, R"({"major":3,"minor":1,"update_time":11})"};
  // The served version and name agree with the answer of "/getlatestlog", since the fetch passes
  // through all three replies: latest version, link, file.
  ServeLink(3, 1, "Qarn_Demo_Company-Harbour_Lights-3.1.logdata");
  MusicalMainController* controller = Launch();
  // Capturing wraps only the fetch, so the output searched below is what the download itself
  // printed.
  testing::internal::CaptureStdout();
  controller->GetLatestLogClicked_();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(controller->player()->GetLogVersion(), "3.1");
  EXPECT_TRUE(Logs().count("Qarn_Demo_Company-Harbour_Lights-3.1.logdata"));
  // SECRET is the token in the link from ServeLink, so finding it in the output would mean the
  // link was written out.
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << "a link is never printed";
  // Stored for this show: it reads back with the show's key.
  EXPECT_NO_THROW(CL::ChangeLog((m_home.show() / "Qarn_Demo_Company-Harbour_Lights-3.1.logdata").string(),
                                qarn_sec::KeyPathForShow(m_home.show().string())));
}

TEST_F(ServerTest, HostileNamesAndUnreadableLogsAreRefusedAndTheLogInUseStays) {
  m_replies["/getlatestlog"] = {200, R"({"major":9,"minor":0,"update_time":11})"};
  MusicalMainController* controller = Launch();
  const std::set<std::string> before = Logs();
  // A null message marks the one name that must be accepted. It comes last because it changes the
  // log in use from 1.0 to 9.0, and the refused cases check that 1.0 is still there.
  const struct {
    std::string name;
    const char* message;
  } cases[] = {{"../x-9.0.logdata", "The server offered an invalid file name."},
               {"/tmp/x-9.0.logdata", "The server offered an invalid file name."},
               {"a/b-9.0.logdata", "The server offered an invalid file name."},
               {"x-9.0.exe", "The server offered an invalid file name."},
               {"x-900.0.logdata", "The server offered an invalid file name."},
               {"x-9.0.logdata", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServeLink(9, 0, c.name);
    controller->GetLatestLogClicked_();
    if (c.message != nullptr) {
      EXPECT_EQ(Dialog(controller), std::make_pair(QString("Download Error"),
                                                   QString("Log failed to download. ") + c.message));
      // The same set as before the loop for each refused name, so a refusal leaves no file in the
      // show folder.
      EXPECT_EQ(Logs(), before);
      EXPECT_EQ(controller->player()->GetLogVersion(), "1.0");
    } else {
      EXPECT_TRUE(Logs().count("x-9.0.logdata"));
      EXPECT_EQ(controller->player()->GetLogVersion(), "9.0");
    }
  }
  // Logs() sees only the show folder, so a file written outside it by a name with a path has to be
  // looked for directly.
  EXPECT_FALSE(fs::exists(m_home.data() / "x-9.0.logdata"));
  EXPECT_FALSE(fs::exists("/tmp/x-9.0.logdata"));

  // A truncated log: refused after the download, nothing left behind, the log stays.
  ServeLink(10, 0, "y-10.0.logdata");
  // Must follow ServeLink, which has just put a valid log under this path. The name and link stay
  // valid, so the refusal can come only from the ten bytes of content.
  m_replies["/file/log"] = {200, "0123456789"};
  m_replies["/getlatestlog"] = {200, R"({"major":10,"minor":0,"update_time":11})"};
  const std::set<std::string> now = Logs();
  controller->GetLatestLogClicked_();
  EXPECT_EQ(Dialog(controller).first, "Download Error");
  EXPECT_EQ(Logs(), now);
  EXPECT_EQ(controller->player()->GetLogVersion(), "9.0");
  // A temporary file would pass the comparison of Logs() unnoticed, because its extension is not
  // ".logdata".
  for (const auto& entry : fs::directory_iterator(m_home.show())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST_F(ServerTest, ThePastLogsWindowListsBothSidesAndLoadsTheChosenLog) {
  // Together with the demo's own 1.0 this gives the local list two rows, so choosing row 1 can be
  // told apart from choosing the first row.
  SaveLocal("Qarn_Demo_Company-Harbour_Lights-1.1.logdata", 1, 1);
  ServeVersions(R"({"major":2,"minor":0,"update_time":1700000000})");
  ServeLink(2, 0, "Qarn_Demo_Company-Harbour_Lights-2.0.logdata");
  MusicalMainController* controller = Launch();
  QMetaObject::invokeMethod(controller->qmlObject(), "changelogManagerOpened");
  ChangelogManagerController* manager = controller->changelogManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(manager->localModel()->rowCount(), 2);
  EXPECT_EQ(manager->localModel()->Version(0), "1.0");
  EXPECT_EQ(manager->localModel()->Version(1), "1.1");
  ASSERT_EQ(manager->serverModel()->rowCount(), 1);
  EXPECT_EQ(manager->serverModel()->Version(0), "2.0");
  EXPECT_TRUE(manager->qmlObject()->property("visible").toBool());

  // Nothing is chosen at first, so Load Selected waits; a row in one list clears the other.
  QObject* window = manager->qmlObject();
  // These object names are the link between the test and the QML; renaming one there makes the
  // lookup return null and the test stop at the ASSERT.
  QObject* localList = window->findChild<QObject*>("localLogList");
  QObject* serverList = window->findChild<QObject*>("serverLogList");
  QObject* load = window->findChild<QObject*>("loadSelectedButton");
  ASSERT_TRUE(localList && serverList && load);
  EXPECT_EQ(localList->property("currentIndex").toInt(), -1);
  EXPECT_EQ(serverList->property("currentIndex").toInt(), -1);
  EXPECT_FALSE(load->property("enabled").toBool());
  // As a click on the server list's first row does.
  localList->setProperty("currentIndex", 0);
  serverList->setProperty("currentIndex", 0);
  QMetaObject::invokeMethod(serverList, "rowClicked", Q_ARG(int, 0));
  EXPECT_EQ(localList->property("currentIndex").toInt(), -1);
  EXPECT_TRUE(load->property("enabled").toBool());

  // The local 1.1, chosen in the window.
  QMetaObject::invokeMethod(window, "loadSelectedLocal", Q_ARG(int, 1));
  EXPECT_EQ(controller->player()->GetLogVersion(), "1.1");
  // The log is loaded at once, but the manager is released later through the event loop, so the
  // test has to let events run until the pointer is null.
  ASSERT_TRUE(Spin([&] { return controller->changelogManager() == nullptr; }));

  // The server's 2.0.
  controller->showChangelogManager();
  // Fetched again because the earlier manager has been released and the old pointer must not be
  // used.
  manager = controller->changelogManager();
  ASSERT_NE(manager, nullptr);
  QMetaObject::invokeMethod(manager->qmlObject(), "loadSelectedServer", Q_ARG(int, 0));
  EXPECT_EQ(controller->player()->GetLogVersion(), "2.0");
  EXPECT_TRUE(Logs().count("Qarn_Demo_Company-Harbour_Lights-2.0.logdata"));
  ASSERT_TRUE(Spin([&] { return controller->changelogManager() == nullptr; }));
}

TEST_F(ServerTest, AnUnauthorizedServerLeavesTheServerListEmptyAndSaysWhy) {
  m_replies["/getavailablelogs"] = {401, "no"};
  MusicalMainController* controller = Launch();
  testing::internal::CaptureStdout();
  controller->showChangelogManager();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(controller->changelogManager(), nullptr);
  EXPECT_EQ(controller->changelogManager()->serverModel()->rowCount(), 0);
  // The refusal touches only the server side: the demo's log is still listed as a local choice.
  EXPECT_EQ(controller->changelogManager()->localModel()->rowCount(), 1);
  EXPECT_NE(out.find("Networking Issue: API_UNAUTHORIZED\n"), std::string::npos) << out;
  // Closing the window releases the manager.
  controller->ChangelogManagerClosing_();
  ASSERT_TRUE(Spin([&] { return controller->changelogManager() == nullptr; }));
}

TEST_F(ServerTest, ThePastLogsWindowSaysWhyTheServerListIsEmptyAndMarksTheLoadedLog) {
  SaveLocal("Qarn_Demo_Company-Harbour_Lights-1.1.logdata", 1, 1);
  MusicalMainController* controller = Launch();
  // One answer of the server and the note it must lead to. An empty note stands for a list with
  // rows, where the text has to be hidden.
  struct Case {
    const char* name;
    test::FakeReply logs;
    bool offline;
    std::string note;
  };
  // The offline case must stay last, because it clears the address in the saved record and nothing
  // puts it back. Its reply is never used.
  const std::vector<Case> cases = {
      {"two logs", {200, R"({"result":{"available_logs":[{"major":2,"minor":0,"update_time":1}]}})"}, false, ""},
      {"no logs", {200, R"({"result":{"available_logs":[]}})"}, false, ChangelogManagerController::kServerHasNoLogs},
      {"unreadable answer", {200, "<html>"}, false, ChangelogManagerController::kServerAnswerUnreadable},
      {"refused", {401, "no"}, false, "The show server answered with status 401."},
      {"no server", {}, true, ChangelogManagerController::kNoServer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_replies["/getavailablelogs"] = c.logs;
    if (c.offline) {
      // Loaded, changed and saved as a whole so that the other fields of the record survive. The
      // controller is already running, so the change counts only because opening the window picks
      // up the stored address.
      CurrentShowRecord record = CurrentShowRecord::Load(m_home.data().string());
      record.serverBaseUrl.clear();
      record.Save(m_home.data().string());
    }
    controller->showChangelogManager();
    ChangelogManagerController* manager = controller->changelogManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->serverNote(), c.note);
    // Searched for below the server list, so a text with the same object name in another part of
    // the window cannot be taken by mistake.
    QObject* note = manager->qmlObject()->findChild<QObject*>("serverLogList")->findChild<QObject*>("emptyListText");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->property("text").toString().toStdString(), c.note);
    EXPECT_EQ(note->property("visible").toBool(), !c.note.empty());
    // Of the demo's 1.0 and the 1.1 beside it, the row of the log in use says so.
    const ChangelogListModel* local = manager->localModel();
    const QString loaded = QString::fromStdString(controller->player()->GetLogVersion());
    ASSERT_EQ(local->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
      // Compared in both directions: with 1.0 in use, row 1.0 must be marked and row 1.1 must not
      // be.
      EXPECT_EQ(local->data(local->index(row), ChangelogListModel::LoadedRole).toBool(), local->Version(row) == loaded)
          << local->Version(row).toStdString() << " with " << loaded.toStdString() << " loaded";
    }
    controller->ChangelogManagerClosing_();
    // The next round needs a new manager that asks the server again, so this one has to be gone
    // first.
    ASSERT_TRUE(Spin([&] { return controller->changelogManager() == nullptr; }));
  }
}

// The score in the main window: the demo's pages, turned by the player's page reports.
TEST_F(ServerTest, TheMainWindowsScoreShowsTheDemosPagesAndFollowsThePlayer) {
  MusicalMainController* controller = Launch();
  QObject* score = controller->qmlObject()->property("scoreControl").value<QObject*>();
  ASSERT_NE(controller->scoreView(), nullptr);
  EXPECT_EQ(controller->scoreView()->imageList().size(), 9);
  // The player counts pages from 1 and the view's index from 0, so page 3 becomes index 2 while
  // the label still reads 3.
  controller->dispatchEngineEvent(MusicalMainController::kPageNum, 3, "");
  EXPECT_EQ(score->property("currentIndex").toInt(), 2);
  EXPECT_EQ(score->findChild<QObject*>("scorePageText")->property("text").toString(), "Page 3 of 9");
  // The view's turn to page 5 loads song 2 there.
  QMetaObject::invokeMethod(score, "pageChanged", Q_ARG(int, 5));
  EXPECT_EQ(controller->player()->GetCurrentSongNumber(), "2");
}

TEST_F(ServerTest, ADamagedScoreCostsOnlyTheScoreView) {
  // Done before Launch(), since the score is read during startup. Every score file in the folder
  // is overwritten with ten bytes that are not a score.
  for (const auto& entry : fs::directory_iterator(m_home.show())) {
    if (entry.path().extension() == ".score")
      test::WriteText(entry.path(), "0123456789");
  }
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller->player(), nullptr);
  QObject* score = controller->qmlObject()->property("scoreControl").value<QObject*>();
  ASSERT_NE(controller->scoreView(), nullptr);
  EXPECT_TRUE(controller->scoreView()->imageList().isEmpty());
  // The damage is reported once and as a warning; the player checked above is still created.
  EXPECT_EQ(controller->scoreView()->warnings().size(), 1u);
  EXPECT_EQ(score->findChild<QObject*>("scorePageText")->property("text").toString(), "No Score");
}

// A log with a click the show data can no longer click.
TEST_F(ServerTest, ALogWithAClickTheShowCannotPlayOpensTheModifiedClickNotice) {
  CL::ChangeLog log(m_home.DemoLog().string(), qarn_sec::KeyPathForShow(m_home.show().string()));
  log.SetVersion(cmn::QARNVersion(1, 5));
  // Past the end of song 2: it can be stored, but never clicked.
  log.GetSongLog("2").GetClicks().push_back(CL::Click(9000000, 9001920, "click.after", 8));
  // Written before Launch() and numbered 1.5, above the demo's 1.0, so that startup works with
  // this log and meets the click.
  log.Save((m_home.show() / "Qarn_Demo_Company-Harbour_Lights-1.5.logdata").string());
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller->showManager(), nullptr);
  const auto& notices = controller->showManager()->noticesShown();
  // An ASSERT, because the first notice is read below and an empty list has none.
  ASSERT_FALSE(notices.empty());
  EXPECT_TRUE(notices.front().startsWith("The following Click edits were modified or deleted"))
      << notices.front().toStdString();
  EXPECT_TRUE(notices.front().contains("SongNumber: 2")) << notices.front().toStdString();
}

// Cancel is the default: Return and Escape change nothing, as the Cancel button does;
// only Discard and Switch runs the switch.
TEST(DiscardConfirmationTest, WithUnsavedEditsOnlyDiscardRunsTheSwitch) {
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  // The confirmation asks through a lambda that refers to this variable, so setting it to false
  // later changes the answer without a new object.
  bool unsaved = true;
  DiscardConfirmation confirmation(&engine, nullptr, [&] { return unsaved; });
  int switched = 0;
  // Four ways of leaving the prompt that must all keep the edits. Each round calls run() anew, so
  // a switch remembered from an earlier round would show up in the count.
  for (const char* keep : {"accept", "dismiss", "accepted", "cancelled"}) {
    SCOPED_TRACE(keep);
    confirmation.run([&] { ++switched; });
    QObject* prompt = confirmation.promptWindow();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->property("text").toString(), DiscardConfirmation::kMessage);
    // The accept button carries the Cancel label, so accepting means staying. Swapping the two
    // labels or handlers would make the default action discard the edits.
    EXPECT_EQ(prompt->property("acceptButtonText").toString(), "Cancel");
    EXPECT_EQ(prompt->property("negateButtonText").toString(), "Discard and Switch");
    EXPECT_TRUE(prompt->property("showNegateButton").toBool());
    // The dialog's own cancel button is hidden because the accept button already does that job.
    EXPECT_FALSE(prompt->property("cancelButton").value<QObject*>()->property("visible").toBool());
    QMetaObject::invokeMethod(prompt, keep);
    EXPECT_EQ(switched, 0);
    // The prompt is dropped within the call, so the next run() can open a new one without waiting
    // for events.
    EXPECT_EQ(confirmation.promptWindow(), nullptr);
  }

  confirmation.run([&] { ++switched; });
  QMetaObject::invokeMethod(confirmation.promptWindow(), "negated");
  EXPECT_EQ(switched, 1);

  unsaved = false;
  // With nothing to lose, run() calls the switch directly: the count is already 2 on return and no
  // prompt was opened.
  confirmation.run([&] { ++switched; });
  EXPECT_EQ(switched, 2);
  EXPECT_EQ(confirmation.promptWindow(), nullptr);
  // Runs the pending deletions of the closed prompts while the engine they were made with still
  // exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace qarn::qt
