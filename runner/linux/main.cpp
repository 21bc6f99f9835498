// quorvane: the desktop host program on Linux. It creates the Qt application, answers the
// native channel in process, and starts the application with the command-line arguments
// (the program name dropped). The application decides whether the window is shown.

#include <QApplication>
#include <QQuickStyle>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "records/native_channel.hpp"
#include "runner/linux/composition/screen_cores.hpp"
#include "runner/linux/linux_channel.hpp"
#include "shell/desktop_app.hpp"
#include "shell/qml_modules.hpp"
#include "shell/server_host.hpp"

namespace {

// Without a display the host still serves: Qt draws off screen.
void chooseOffscreenWithoutDisplay() {
  if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "No display found ($DISPLAY and $WAYLAND_DISPLAY are unset): "
                 "running without a visible window.\n");
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
}

}  // namespace

int main(int argc, char** argv) {
  chooseOffscreenWithoutDisplay();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  QApplication::setApplicationVersion(QV_VERSION);
  QQuickStyle::setStyle("Material");

  auto messenger = std::make_shared<qv::runner::GuiThreadMessenger>(&app);
  qv::shell::DesktopAppOptions options;
  options.args = std::move(args);
  options.makeHost = qv::shell::makeServerHost;
  options.screenCores = qv::screens::homeScreenCores;
  qv::shell::DesktopApp desktop(std::move(options));

  qv::runner::LinuxDesktop platform;
  platform.mainWindow = [&desktop]() -> QWindow* { return desktop.window(); };
  qv::runner::registerLinuxChannel(*messenger, std::move(platform));
  qv::setNativeMessenger(messenger);
  qv::setUrlOpener(qv::runner::desktopUrlOpener(&app));

  const int code = desktop.exec();
  qv::setUrlOpener(nullptr);
  qv::setNativeMessenger(nullptr);
  return code;
}
