// Pictures of the show-content windows for a person to look at: the score view on the
// demo show's score (one page, two pages), the start-up downloader half-way, and the
// past-logs window with both lists against the loopback fake server. Run under a
// virtual X display; the pictures go to the folder given.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

#include "app/content/changelog_manager_controller.h"
#include "app/content/score_view_controller.h"
#include "app/content/show_downloader_controller.h"
#include "core/change_log.h"
#include "networking_http/tests/fake_http_server.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

// The QML modules are linked in statically, and without these imports their plugins would not be
// registered with the engine.
Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace {

// Keeps the event loop running for the whole time, where a plain sleep would stop the painting,
// timers and queued calls that the picture depends on.
void Settle(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// A null window, an empty grab and a failed write all end in the same message and false, so
// callers can pass the result of a cast unchecked.
bool Save(QQuickWindow* window, const QDir& folder, const char* name) {
  const QImage picture = window != nullptr ? window->grabWindow() : QImage();
  const QString path = folder.absoluteFilePath(QString::fromLatin1(name));
  if (picture.isNull() || !picture.save(path)) {
    std::cerr << "cannot save " << path.toStdString() << "\n";
    return false;
  }
  std::cout << "saved " << path.toStdString() << "\n";
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: content_screenshots <output folder>\n";
    return 2;
  }
  // The style has to be chosen before the first QML that uses Qt Quick Controls is loaded.
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(folder.absolutePath());
  // Installed ahead of the sections below, which open the show's content and save a log of their
  // own.
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  bool ok = true;

  qarn::test::TempDir scratch;
  const std::filesystem::path show = scratch.path() / "show";
  // Works on a copy, since the last section adds a log to the show folder.
  std::filesystem::copy(QARN_DEMO_SHOW, show, std::filesystem::copy_options::recursive);

  // The score view, as the main window's tab holds it.
  {
    QQuickWindow window;
    window.resize(1100, 800);
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/ScoreView.qml"));
    // create() gives null when the QML fails to load, and then the program ends: there would be
    // nothing to take a picture of.
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.create()));
    if (!view) {
      std::cerr << component.errorString().toStdString() << "\n";
      return 1;
    }
    // Puts the view into the window's scene; ownership stays with the unique_ptr.
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(1100, 800));
    window.show();
    qarn::qt::ScoreViewController controller(view.get(), nullptr, show.string(), &engine);
    controller.loadScore();
    controller.setPage(2);
    Settle(1500);
    // Save stands before `&& ok`, so an earlier failure does not keep this picture from being
    // taken.
    ok = Save(&window, folder, "score_one_page.png") && ok;
    // Emits the button's own signal, which takes the same path as a click by the user.
    QMetaObject::invokeMethod(view->findChild<QObject*>("scoreTwoUpButton"), "clicked");
    controller.setPage(4);
    Settle(1500);
    ok = Save(&window, folder, "score_two_pages.png") && ok;
    view.reset();
  }

  // The downloader half-way through a show.
  {
    std::atomic<bool> done{false};
    // Stands in for the real download: it reports 20 of 48 MiB and then waits, so the window stays
    // part-way. The pauses add up to 20 x 120 ms = 2.4 s, which fits into the 3.2 s given before
    // the picture is taken.
    auto download = [&](const qarn::core::ApiCredential&, std::shared_ptr<qarn::networking::DownloadCallbacks> c,
                        std::atomic<bool>* cancel, std::string, qarn::core::ProductType, DownloadPlan*) {
      c->totalSizeCallback(48L << 20);
      c->statusCallback("Downloading 3 of 7 files (2-lantern-song.ogg)");
      for (int i = 1; i <= 20; ++i) {
        c->progressCallback("a", static_cast<uint64_t>(i) << 20, 20u << 20);
        qarn::test::Eventually([&] { return cancel->load() || done.load(); }, std::chrono::milliseconds(120));
      }
      // Holds the download open until the picture is saved or it is cancelled; returning earlier
      // would end the scene.
      qarn::test::Eventually([&] { return cancel->load() || done.load(); }, std::chrono::seconds(60));
      return qarn::ShowInfo{};
    };
    qarn::qt::ShowDownloaderController downloader(&engine, nullptr, qarn::core::ProductType::Velora, download);
    downloader.startDownload({}, {}, "/nowhere", {}, {});
    Settle(3200);
    ok = Save(qobject_cast<QQuickWindow*>(downloader.qmlObject()), folder, "downloader_midway.png") && ok;
    // Lets the waiting download return before the controller is destroyed at the end of the block.
    done = true;
  }

  // The past-logs window: two local logs, three on the server, a local row chosen.
  {
    const std::string keyPath = qarn_sec::KeyPathForShow(show.string());
    for (const auto& entry : std::filesystem::directory_iterator(show)) {
      if (entry.path().extension() == ".logdata") {
        CL::ChangeLog log(entry.path().string(), keyPath);
        log.SetVersion(cmn::QARNVersion(1, 1));
        log.SetUpdateTime(1765700000);
        // Saved under a second name, so the original log stays and the list has two rows.
        log.Save((show / "Qarn_Demo_Company-Harbour_Lights-1.1.logdata").string());
        // Stops after the first log: the folder has just gained a file, and going on could meet it
        // and save it again.
        break;
      }
    }
    qarn::test::FakeHttpServer server;
    // Set before the manager is created, so its first request finds the answer ready. The same
    // list is sent whatever is asked.
    server.SetHandler([](const qarn::test::FakeRequest&) {
      return qarn::test::FakeReply{200, R"({"result":{"available_logs":[{"major":1,"minor":0,"update_time":1764000000},
        {"major":2,"minor":0,"update_time":1765000000},{"major":3,"minor":0,"update_time":1765600000}]}})"};
    });
    qarn::qt::ChangelogManagerController manager(
        &engine, show.string(),
        qarn::qt::ShowServerAccess{server.BaseUrl().toStdString(), qarn::core::ApiCredential::FromHex("01"), {}},
        "velora");
    manager.show();
    Settle(400);
    // The wait above gives the rows time to arrive. Index 1 is the second row, as QML counts from
    // 0; if the list is not found, the picture is still taken without a choice.
    if (QObject* list = manager.qmlObject()->findChild<QObject*>("localLogList")) {
      list->setProperty("currentIndex", 1);
    }
    Settle(800);
    ok = Save(qobject_cast<QQuickWindow*>(manager.qmlObject()), folder, "past_logs_window.png") && ok;
  }
  // 0 when the four pictures were saved, 1 when one failed; a wrong call ended earlier with 2.
  return ok ? 0 : 1;
}
