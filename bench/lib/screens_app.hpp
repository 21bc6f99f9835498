#pragma once
// The application around the screens that a benchmark shows, as the program sets it up: one
// QApplication with the program's style, the shell's state and texts installed for QML, and
// the log quiet below warnings. Also what the benchmarks over two app cores share.

#include <QApplication>
#include <QQuickStyle>
#include <filesystem>
#include <memory>

#include "client/tests/transfer_cores.hpp"
#include "platform/logger/logger.hpp"
#include "shell/app_context.hpp"

namespace qv::bench {

struct ScreensApp {
  ScreensApp(int& argc, char** argv) : app((qputenv("QSG_RENDER_LOOP", "basic"), argc), argv) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    log::setRootLevel(log::Level::warning);
    shell::AppContext::install(&context);
  }
  QApplication app;
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context{state, texts, nullptr};
};

// A non-owning pointer to a value of a core's registry: the core outlives every user.
template <class T>
std::shared_ptr<T> borrowed(T& value) {
  return std::shared_ptr<T>(std::shared_ptr<T>(), &value);
}

// Two cores sharing `share`, the host's limits lifted (they would show in the figures rather
// than the transfer path).
inline qv::testing::TransferCoresOptions coresSharing(const std::filesystem::path& share) {
  qv::testing::TransferCoresOptions options;
  options.fastLimits = true;
  options.sharedFolder = share;
  return options;
}

}  // namespace qv::bench
