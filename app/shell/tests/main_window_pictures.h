#pragma once
// The common start of the programs that picture the main window on the current show
// (run under a virtual display): one argument, the output folder; the application; the
// product's content codec; the engine and the launcher. Members in construction order.

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/shell/launcher.h"
#include "app/shell/velora_player_factory.h"
#include "security/show_content_codec.h"

namespace qarn::test {

class MainWindowPictures {
 public:
  // Ends the program with 2 and a usage line unless there is exactly one argument.
  MainWindowPictures(int& argc, char** argv, const char* name)
      : m_checked(CheckArguments(argc, name)),
        app(argc, argv),
        folder(QString::fromLocal8Bit(argv[1])),
        m_codec(InstallCodec(folder)),
        launcher(&AddImports(engine), std::make_unique<qt::VeloraPlayerFactory>()) {}

 private:
  static bool CheckArguments(int argc, const char* name) {
    if (argc != 2) {
      std::cerr << "usage: " << name << " <output folder>\n";
      std::exit(2);
    }
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    return true;
  }
  static bool InstallCodec(const QDir& folder) {
    QDir().mkpath(folder.absolutePath());
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    return true;
  }
  static QQmlApplicationEngine& AddImports(QQmlApplicationEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    return engine;
  }
  bool m_checked;

 public:
  QGuiApplication app;
  const QDir folder;

 private:
  bool m_codec;

 public:
  QQmlApplicationEngine engine;
  qt::Launcher launcher;
};

}  // namespace qarn::test
