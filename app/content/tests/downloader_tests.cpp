// The start-up download: the downloader window fed from eight file threads, its
// Cancel and error paths, a destruction while an error is on its way, and the
// launcher's start-up flow against the loopback fake server (plan, notice, offline,
// cancel). Offscreen.
#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QUrlQuery>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "app/content/show_downloader_controller.h"
#include "app/content/tests/content_test_support.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/velora_player_factory.h"
#include "core/log_file_name.h"
#include "networking_http/download_exception.h"
#include "networking_http/network_settings.h"
#include "networking_http/tests/fake_http_server.h"

namespace qarn::qt {
namespace {

using namespace std::chrono_literals;
using test::Spin;

// A clock each reading of which moves on 100 ms, so no progress report is thinned away.
content::DownloadProgress::Clock SteppingClock() {
  // Shared by the copies of the returned clock and atomic, since several file threads may read it
  // at once. The first reading gives 100 ms, the next 200 ms, so no two are equal.
  auto now = std::make_shared<std::atomic<long>>(0);
  return [now] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(*now += 100)); };
}

// The engine belongs to the fixture and so outlives the controllers that the test bodies create on
// it.
class ShowDownloaderTest : public ::testing::Test {
 protected:
  ShowDownloaderTest() { m_engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }
  // Null when the window does not exist or has no child of that name, so tests assert on the
  // result before they use it.
  QObject* Child(ShowDownloaderController& c, const char* name) {
    return c.qmlObject() != nullptr ? c.qmlObject()->findChild<QObject*>(name) : nullptr;
  }
  QQmlApplicationEngine m_engine;
};

TEST_F(ShowDownloaderTest, EightFileThreadsReportAndTheWindowShowsTheWholeDownload) {
  // 3221225472 bytes a file, 25769803776 in all, or 24576 MiB. A sum kept in 32 bits anywhere on
  // the way would come out wrong.
  constexpr std::uint64_t kFile = std::uint64_t{3} << 30;  // 8 x 3 GiB: past 32 bits
  auto download = [](const core::ApiCredential&, std::shared_ptr<networking::DownloadCallbacks> callbacks,
                     std::atomic<bool>*, std::string, core::ProductType, DownloadPlan* plan) {
    callbacks->statusCallback("Downloading files");
    // `long` has to be 64 bits wide to hold this total, as it is on 64-bit Linux.
    callbacks->totalSizeCallback(static_cast<long>(8 * kFile));
    std::vector<std::thread> files;
    for (int t = 0; t < 8; ++t) {
      // The callbacks and the number are captured by value: each thread shares in the ownership of
      // the callbacks and keeps its own t after the loop has moved on.
      files.emplace_back([callbacks, t] {
        for (int step = 1; step <= 200; ++step) {
          // Reports the bytes of this file so far, not the increase, and under a name of its own,
          // so the receiver has to keep one count per file and add them up.
          callbacks->progressCallback("file-" + std::to_string(t), kFile / 200 * static_cast<std::uint64_t>(step),
                                      kFile);
        }
      });
    }
    // Joined before returning, so the last report has been made when the download counts as
    // complete.
    for (auto& f : files)
      f.join();
    // The plan with its single entry must reach the download function as it was given to
    // startDownload.
    EXPECT_EQ(plan->entries.size(), 1u);
    return qarn::ShowInfo{"Co", "Show", "id-7", core::ProductType::Velora};
  };
  // The stepping clock lets the reports through, which the exact sum awaited below depends on.
  ShowDownloaderController controller(&m_engine, nullptr, core::ProductType::Velora, download, SteppingClock());
  int completed = 0;
  double lastSum = 0;
  double lastTotal = 0;
  QObject::connect(&controller, &ShowDownloaderController::downloadComplete, &controller, [&] { ++completed; });
  QObject::connect(&controller, &ShowDownloaderController::totalProgressChanged, &controller,
                   [&](double sum, double total) {
                     // A report delivered out of turn would make the sum fall.
                     EXPECT_GE(sum, lastSum);  // in order, as the bookkeeping took them
                     lastSum = sum;
                     lastTotal = total;
                   });
  DownloadPlan plan;
  plan.entries.resize(1);
  controller.startDownload({}, {}, "/nowhere", core::ApiCredential::FromHex("01"), plan);
  ASSERT_TRUE(Spin([&] { return completed == 1; }));
  // Awaited apart from the completion, as the last sum may reach the window after it. Each file
  // ends at 200 x 16106127 = 3221225400 bytes, because the division by 200 drops the fraction.
  ASSERT_TRUE(Spin([&] { return lastSum == static_cast<double>(8 * (kFile / 200 * 200)); }));
  EXPECT_EQ(lastTotal, static_cast<double>(8 * kFile));
  EXPECT_EQ(controller.showRecord().showId, "id-7");
  QObject* label = Child(controller, "downloadProgressLabel");
  ASSERT_NE(label, nullptr);
  // Whole MiB, rounded down: 8 x 200 steps of floor(3 GiB / 200) bytes fall 576 bytes short.
  ASSERT_TRUE(Spin([&] { return label->property("text").toString() == "24575/24576 MB"; }))
      << label->property("text").toString().toStdString();
  EXPECT_EQ(Child(controller, "downloadStatusText")->property("text").toString(), "Status: Downloading files");
}

// The total alone picks the unit for both numbers: up to 1048576 bytes it is kB, one byte more
// makes it MB. Both are rounded down, so 5.5 MiB reads 5, and a total of 800 bytes, which would
// read 0, is raised to 1.
TEST_F(ShowDownloaderTest, TheLabelCountsKilobytesUpToOneMebibyteAndNeverATotalBelowOne) {
  ShowDownloaderController controller(&m_engine, nullptr, core::ProductType::Velora);
  const struct {
    double received, total;
    const char* label;
  } cases[] = {{500, 800, "0/1 kB"},          {2048, 10240, "2/10 kB"},           {1048576, 1048576, "1024/1024 kB"},
               {1048576, 1048577, "1/1 MB"}, {5.5 * 1048576, 3e10, "5/28610 MB"}};
  for (const auto& c : cases) {
    QVariant label;
    // Calls the QML function through the meta-object system, where untyped QML parameters and
    // results travel as QVariant.
    QMetaObject::invokeMethod(controller.qmlObject(), "progressLabel", Q_RETURN_ARG(QVariant, label),
                              Q_ARG(QVariant, c.received), Q_ARG(QVariant, c.total));
    EXPECT_EQ(label.toString().toStdString(), c.label) << c.received << " of " << c.total;
  }
}

TEST_F(ShowDownloaderTest, CancelHidesTheWindowAndStopsTheDownloadAtItsNextCheck) {
  std::atomic<bool> sawCancel{false};
  auto download = [&](const core::ApiCredential&, std::shared_ptr<networking::DownloadCallbacks>,
                      std::atomic<bool>* cancel, std::string, core::ProductType, DownloadPlan*) {
    // Stands for a download that looks at the flag between steps. The wait has a time limit, and
    // sawCancel then records whether the flag was really set.
    test::Eventually([&] { return cancel->load(); });
    sawCancel = cancel->load();
    return qarn::ShowInfo{};
  };
  auto controller =
      std::make_unique<ShowDownloaderController>(&m_engine, nullptr, core::ProductType::Velora, download);
  int cancelled = 0;
  // Counts the signals, because Cancelled comes twice for one cancel; whoever listens must put up
  // with the second.
  QObject::connect(controller.get(), &ShowDownloaderController::Cancelled, controller.get(), [&] { ++cancelled; });
  controller->startDownload({}, {}, "/nowhere", {}, {});
  ASSERT_TRUE(Spin([&] { return controller->qmlObject()->property("visible").toBool(); }));
  QMetaObject::invokeMethod(Child(*controller, "downloadCancelButton"), "clicked");
  // Both effects are needed: a hidden window alone would not show that the running download was
  // told to stop.
  ASSERT_TRUE(Spin([&] { return !controller->qmlObject()->property("visible").toBool() && sawCancel; }));
  // Once from the button, once more when the download came back without a show.
  ASSERT_TRUE(Spin([&] { return cancelled == 2; }));
  controller.reset();
}

TEST_F(ShowDownloaderTest, AnErrorIsShownAndDestructionReturnsWhileItIsOnItsWay) {
  std::atomic<bool> reported{false};
  auto download = [&](const core::ApiCredential&, std::shared_ptr<networking::DownloadCallbacks> callbacks,
                      std::atomic<bool>* cancel, std::string, core::ProductType, DownloadPlan*) -> qarn::ShowInfo {
    // Has to return without waiting for the GUI thread, which at this moment runs no event loop; a
    // blocking call would keep `reported` from being set.
    callbacks->errorCallback("The server went away.");
    reported = true;
    // Stays until cancelled: the destructor must be able to end it.
    test::Eventually([&] { return cancel->load(); }, 60s);
    // Thrown once the destructor has cancelled, so a second failure arises while the controller is
    // already going away.
    throw qarn_download::DownloadException("File 3 failed.");
  };
  auto controller =
      std::make_unique<ShowDownloaderController>(&m_engine, nullptr, core::ProductType::Velora, download);
  controller->startDownload({}, {}, "/nowhere", {}, {});
  // Eventually and not Spin: this wait processes no events, so the error stays queued for the
  // destruction below.
  ASSERT_TRUE(test::Eventually([&] { return reported.load(); }));
  // The error is queued to the window and not yet taken: the thread does not wait for it.
  const auto start = std::chrono::steady_clock::now();
  controller.reset();
  // The limit lies far under the 60 s that the download would wait by itself, so passing it means
  // that the destructor set the cancel flag.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Objects released with deleteLater go only when this event is delivered. The short spin after
  // it gives calls still queued for the controller a chance to show up as a crash.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  test::SpinFor(50);
}

TEST_F(ShowDownloaderTest, AFailedDownloadShowsTheErrorAndItsAcknowledgementCarriesOn) {
  auto download = [](const core::ApiCredential&, std::shared_ptr<networking::DownloadCallbacks>, std::atomic<bool>*,
                     std::string, core::ProductType, DownloadPlan*) -> qarn::ShowInfo {
    // The exception's text must reach the dialog unchanged, status code included.
    throw qarn_download::DownloadException("Download failed with code 404: Not Found");
  };
  ShowDownloaderController controller(&m_engine, nullptr, core::ProductType::Velora, download);
  int completed = 0;
  QObject::connect(&controller, &ShowDownloaderController::downloadComplete, &controller, [&] { ++completed; });
  controller.startDownload({}, {}, "/nowhere", {}, {});
  QObject* dialog = Child(controller, "downloadErrorDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(Spin([&] { return dialog->property("visible").toBool(); }));
  EXPECT_EQ(dialog->property("text").toString(), "Download failed with code 404: Not Found");
  ASSERT_TRUE(Spin([&] { return !controller.qmlObject()->property("visible").toBool(); }));
  // The failure alone must not count as completed: the signal waits until the user has read the
  // error and accepted it.
  EXPECT_EQ(completed, 0);
  // Takes the path of the dialog's own acceptance; the signal follows within this call, so no
  // spinning is needed before the count is checked.
  QMetaObject::invokeMethod(dialog, "accept");
  EXPECT_EQ(completed, 1);
}

// The launcher against the fake server: the file list names the change log at 3.12.
class StartupTest : public ::testing::Test {
 protected:
  // The engine, the settings and the server are made ready here, but no launcher is created: tests
  // first install the show, because the launcher asks for the file list in its constructor.
  StartupTest() {
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    networking::NetworkSettings settings = networking::GetNetworkSettings();
    // Network settings are shared by the whole process, and the launcher changes the base address
    // in them too. The copy lets the destructor put back what the next test expects.
    m_saved = settings;
    settings.apiTimeout = 30s;
    networking::SetNetworkSettings(settings);
    m_server.SetHandler([this](const test::FakeRequest& request) {
      // Keeps the path without the query, so tests can compare it exactly.
      m_paths.push_back(request.target.left(request.target.indexOf('?')).toStdString());
      // One LOG entry at 3.12 makes a plan of one file. Its link is not meant to be fetched, as
      // the tests that reach a download pass in a function of their own.
      return test::FakeReply{200, R"({"files":[{"cloud_id":"c","file_type":"LOG","original_file_created":1,
        "file_uploaded":2,"size":100,"checksum":"","checksum_type":"","key":"","etype":"NONE",
        "link":"http://127.0.0.1:1/never","major_version":3,"minor_version":12,
        "recommended_filename":"Qarn_Demo_Company-Harbour_Lights-3.12.logdata"}],
        "customer_name":"Qarn Demo Company","show_name":"Harbour Lights","license_id":"9"})"};
    });
  }
  ~StartupTest() override {
    // The launcher goes first, then the objects it left to deleteLater, and only then are the
    // settings restored, so nothing still running sees them change.
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    networking::SetNetworkSettings(m_saved);
  }

  // Empty while there is no main window, no dialog or no title, so a test can poll it from the
  // start and also use it to show that nothing was told.
  QString DialogTitle() const {
    MusicalMainController* main = m_launcher->mainController();
    return main != nullptr && main->messageDialog() != nullptr && main->messageDialog()->qmlObject() != nullptr
               ? main->messageDialog()->qmlObject()->property("title").toString()
               : QString();
  }

  networking::NetworkSettings m_saved;
  // Redirects the data folder as soon as the fixture is built, so a launcher made in a test body
  // reads the installed show and not the user's own.
  test::DemoDataHome m_home;
  test::FakeHttpServer m_server;
  std::vector<std::string> m_paths;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

TEST_F(StartupTest, APlanWithTheLogAt312DownloadsFirstAndThenTellsFilesWereUpdated) {
  m_home.Install(m_server.BaseUrl().toStdString());
  std::string root;
  core::ApiCredential sent;
  auto download = [&](const core::ApiCredential& credential, std::shared_ptr<networking::DownloadCallbacks>,
                      std::atomic<bool>*, std::string dataRoot, core::ProductType, DownloadPlan* plan) {
    // Copied out of the download function, so they can be compared after it has returned.
    root = dataRoot;
    sent = credential;
    EXPECT_EQ(plan->entries.size(), 1u);
    return qarn::ShowInfo{"Qarn Demo Company", "Harbour Lights", "9", core::ProductType::Velora};
  };
  m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>(), nullptr, download);
  // Checked straight after construction: exactly one request, made before the constructor
  // returned.
  EXPECT_EQ(m_paths, std::vector<std::string>{"/getallshowfiles"});
  // The downloader comes first; the main window once the download completed.
  EXPECT_EQ(m_launcher->mainController(), nullptr);
  ASSERT_NE(m_launcher->showDownloader(), nullptr);
  // Turning the event loop lets the download's completion arrive, and with it the main window.
  ASSERT_TRUE(Spin([&] { return m_launcher->mainController() != nullptr; }));
  // The download is given the product's data folder, one level above the show folder.
  EXPECT_EQ(root, m_home.data().string());
  EXPECT_EQ(sent, core::ApiCredential::FromHex("5ec2e7c0de"));
  EXPECT_EQ(DialogTitle(), "Files Were Updated");
  EXPECT_EQ(m_launcher->mainController()->messageDialog()->qmlObject()->property("text").toString(),
            "The event log has been updated to version 3.12.");
  // The downloader is released only after the main window is up, so its end is awaited and not
  // asserted at once.
  ASSERT_TRUE(Spin([&] { return m_launcher->showDownloader() == nullptr; }));
}

// A recovery copy that the start sets aside is told in the window after the notice of
// what the download updated, which stays on screen until it is closed.
TEST_F(StartupTest, ACopySetAsideIsToldAfterTheUpdateNotice) {
  m_home.Install(m_server.BaseUrl().toStdString());
  const std::filesystem::path damaged = m_home.data() / CL::RecoveryFileName("harbour_lights", std::time(nullptr));
  // The name belongs to the installed show and the present time, so the start takes it for a
  // recovery copy; the content then cannot be read.
  std::ofstream(damaged) << "QARNLOG1 not a change log";
  auto download = [](const core::ApiCredential&, std::shared_ptr<networking::DownloadCallbacks>, std::atomic<bool>*,
                     std::string, core::ProductType, DownloadPlan*) {
    return qarn::ShowInfo{"Qarn Demo Company", "Harbour Lights", "9", core::ProductType::Velora};
  };
  m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>(), nullptr, download);
  ASSERT_TRUE(Spin([&] { return m_launcher->mainController() != nullptr; }));
  EXPECT_EQ(DialogTitle(), "Files Were Updated");
  // Closing the first notice is what brings up the second; until then the dialog keeps the update
  // text.
  qobject_cast<QWindow*>(m_launcher->mainController()->messageDialog()->qmlObject())->close();
  ASSERT_TRUE(Spin([&] { return DialogTitle() == "Recovery Copy Unreadable"; })) << DialogTitle().toStdString();
  const QString text = m_launcher->mainController()->messageDialog()->qmlObject()->property("text").toString();
  // The user must be told the full new name, which is the old path with .unreadable added.
  EXPECT_TRUE(text.contains(QString::fromStdString("set aside as " + damaged.string() + ".unreadable.")))
      << text.toStdString();
  // Setting aside renames the copy and does not delete it, so its bytes can still be looked at.
  EXPECT_TRUE(std::filesystem::is_regular_file(damaged.string() + ".unreadable"));
  ASSERT_TRUE(Spin([&] { return m_launcher->showDownloader() == nullptr; }));
}

TEST_F(StartupTest, CancelOpensTheMainWindowWithTheFilesOnDiskAndNoNotice) {
  m_home.Install(m_server.BaseUrl().toStdString());
  auto download = [](const core::ApiCredential&, std::shared_ptr<networking::DownloadCallbacks>,
                     std::atomic<bool>* cancel, std::string, core::ProductType, DownloadPlan*) {
    // Returns only through the cancel flag, or after a minute, so the main window seen below is
    // not the result of a finished download.
    test::Eventually([&] { return cancel->load(); }, 60s);
    return qarn::ShowInfo{};
  };
  m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>(), nullptr, download);
  ShowDownloaderController* downloader = m_launcher->showDownloader();
  ASSERT_NE(downloader, nullptr);
  QObject* cancel = downloader->qmlObject()->findChild<QObject*>("downloadCancelButton");
  QMetaObject::invokeMethod(cancel, "clicked");
  ASSERT_TRUE(Spin([&] { return m_launcher->mainController() != nullptr; }));
  ASSERT_NE(m_launcher->mainController()->player(), nullptr);
  // The plan named a log, but nothing was fetched, so a notice that files were updated would be
  // wrong.
  EXPECT_EQ(DialogTitle(), "");
  // Launched once, also after the download itself came back cancelled.
  MusicalMainController* first = m_launcher->mainController();
  test::SpinFor(200);
  EXPECT_EQ(m_launcher->mainController(), first);
}

TEST_F(StartupTest, ClosingTheDownloaderWindowOpensTheMainWindowOnce) {
  m_home.Install(m_server.BaseUrl().toStdString());
  auto download = [](const core::ApiCredential&, std::shared_ptr<networking::DownloadCallbacks>,
                     std::atomic<bool>* cancel, std::string, core::ProductType, DownloadPlan*) {
    test::Eventually([&] { return cancel->load(); }, 60s);
    return qarn::ShowInfo{};
  };
  m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>(), nullptr, download);
  ShowDownloaderController* downloader = m_launcher->showDownloader();
  ASSERT_NE(downloader, nullptr);
  // Emits the window's closing signal directly; no button is clicked, so this reaches the launcher
  // by another way than Cancel does.
  emit downloader->Closing();
  // Both conditions are awaited together: the main window must be there and the downloader
  // released.
  ASSERT_TRUE(Spin([&] { return m_launcher->mainController() != nullptr && m_launcher->showDownloader() == nullptr; }));
  MusicalMainController* first = m_launcher->mainController();
  // The released downloader cancels and joins its download; nothing launches again.
  test::SpinFor(200);
  EXPECT_EQ(m_launcher->mainController(), first);
  EXPECT_EQ(DialogTitle(), "");
}

// An empty address is offline by choice, while the other is refused by the link policy, being
// plain http to a host other than loopback. Neither may cost a request or a wait.
TEST_F(StartupTest, OfflineOrARefusedServerMakesNoRequestAndOpensTheWindowAtOnce) {
  const struct {
    const char* what;
    std::string url;
  } cases[] = {{"offline", ""}, {"plain http to another host", "http://192.0.2.1:9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A home of its own for each case, in place of the fixture's. It restores the earlier data
    // folder at the end of the round.
    test::DemoDataHome home;
    home.Install(c.url);
    testing::internal::CaptureStdout();
    // No download function is passed, as none may be started; the main window has to exist when
    // the constructor returns.
    m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(m_launcher->mainController(), nullptr);
    EXPECT_EQ(m_launcher->showDownloader(), nullptr);
    // Both outcomes print a line with this beginning, followed by "offline" or by "not used" and
    // the reason.
    EXPECT_NE(out.find("Show server: "), std::string::npos) << out;
    // Released while the case's data folder still exists; `home` is destroyed at the end of the
    // round.
    m_launcher.reset();
  }
  // The fixture's server counts requests over both cases, so a single stray one would show here.
  EXPECT_TRUE(m_paths.empty());
}

TEST_F(StartupTest, AServerThatFailsLeavesTheFilesOnDiskAndNeverPrintsItsReply) {
  m_home.Install(m_server.BaseUrl().toStdString());
  // Replaces the fixture's handler before the launcher is created, since the request is made
  // during construction.
  m_server.SetHandler([](const test::FakeRequest& request) {
    // A reply that echoes the request, query and credential included.
    return test::FakeReply{401, "Denied: " + request.target};
  });
  testing::internal::CaptureStderr();
  m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>());
  const std::string err = testing::internal::GetCapturedStderr();
  // A refused request must not hold up the start: the main window is there at once, with the files
  // on disk.
  EXPECT_NE(m_launcher->mainController(), nullptr);
  // The message is built from the status number alone, so the reply's text has no way into it; the
  // two checks below look for the credential and for the reply's first word.
  EXPECT_NE(err.find("Getting file list failed: the server answered with status 401."), std::string::npos) << err;
  EXPECT_EQ(err.find("5ec2e7c0de"), std::string::npos);
  EXPECT_EQ(err.find("Denied"), std::string::npos);
}

}  // namespace
}  // namespace qarn::qt
