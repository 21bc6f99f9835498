#pragma once
// What the screens' screenshot programs start with: the application, the output folder named
// on the command line, the program's style, and the shell's state and app context installed
// as the screens read them.

#include <QApplication>
#include <QDir>
#include <QQuickStyle>
#include <optional>

#include "shell/app_context.hpp"
#include "shell/theme/tests/support/screenshots.hpp"

namespace qv::screens::testing {

class ShotProgram {
 public:
  ShotProgram(int& argc, char** argv)
      : app(argc, argv), folder(theme::testing::screenshotFolder(argc, argv)) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    shell::AppContext::install(&context);
  }
  ~ShotProgram() { shell::AppContext::install(nullptr); }
  ShotProgram(const ShotProgram&) = delete;
  ShotProgram& operator=(const ShotProgram&) = delete;

  QApplication app;
  std::optional<QDir> folder;  // none (and the usage on stderr) when no folder is named
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context{state, texts, nullptr};
};

}  // namespace qv::screens::testing
