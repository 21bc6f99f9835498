#include "shell/qt_ui_port.hpp"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWindow>

#include "platform/logger/logger.hpp"
#include "shell/shell_state.hpp"

namespace qv::shell {
namespace {
const log::Logger kWindow("WindowWatcher");
const log::Logger kScreens("Screens");
}  // namespace

QtUiPort::QtUiPort(QtBridge& bridge, QPointer<QQuickWindow> window, QPointer<ShellState> state)
    : bridge_(bridge), window_(std::move(window)), state_(std::move(state)) {}

asio::awaitable<void> QtUiPort::showAndFocusWindow() {
  // The pointers are read only on the GUI thread.
  // Named first: GCC 12 mishandles temporaries inside co_await.
  auto onGui = bridge_.onGui([this] {
    QQuickWindow* window = window_.data();
    if (!window) throw std::runtime_error("The main window is gone");
    if (window->visibility() == QWindow::Minimized) window->showNormal();
    window->show();
    window->raise();
    window->requestActivate();
  });
  co_await std::move(onGui);
  kWindow.info("Raised and focused the main window");
}

asio::awaitable<WindowState> QtUiPort::windowState() {
  return bridge_.onGui([this] {
    QQuickWindow* window = window_.data();
    WindowState state;
    if (window) {
      state.minimised = window->visibility() == QWindow::Minimized;
      state.visible = window->isVisible();
      state.focused = window->isActive();
    }
    return state;
  });
}

asio::awaitable<NavigatorPresence> QtUiPort::rootNavigator() {
  return bridge_.onGui([this] {
    ShellState* state = state_.data();
    if (!state) return NavigatorPresence::gone;
    return state->ready() ? NavigatorPresence::shown : NavigatorPresence::none;
  });
}

asio::awaitable<PairingApproval> QtUiPort::showPairingApprovalDialog(FavoriteDevice) {
  kScreens.info("No approval page yet: pairing request declined");
  co_return PairingApproval{};
}

asio::awaitable<std::optional<bool>> QtUiPort::showPairConfirmDialog(Device) {
  co_return std::nullopt;
}

asio::awaitable<void> QtUiPort::snack(std::string text, bool error) {
  // Named first: GCC 12 mishandles temporaries inside co_await.
  auto onGui = bridge_.onGui([this, text = std::move(text), error] {
    if (ShellState* state = state_.data()) state->showSnack(QString::fromStdString(text), error);
  });
  co_await std::move(onGui);
}

asio::awaitable<void> QtUiPort::showErrorSnackBar(std::string text) {
  return snack(std::move(text), true);
}
asio::awaitable<void> QtUiPort::showInfoSnackBar(std::string text) {
  return snack(std::move(text), false);
}
asio::awaitable<void> QtUiPort::showErrorSnack(std::string text) {
  return snack(std::move(text), true);
}

asio::awaitable<std::optional<bool>> QtUiPort::showYesNoDialog(std::string,
                                                               std::optional<std::string>) {
  co_return std::nullopt;
}
asio::awaitable<std::optional<bool>> QtUiPort::showUploadConflictDialog(std::string) {
  co_return std::nullopt;
}
asio::awaitable<std::optional<std::string>> QtUiPort::showNameInputDialog(std::string, std::string,
                                                                          std::string, bool) {
  co_return std::nullopt;
}
asio::awaitable<std::vector<PickedFile>> QtUiPort::pickLocalFilesForUpload() {
  co_return std::vector<PickedFile>{};
}

asio::awaitable<std::optional<std::string>> QtUiPort::askSaveLocation(std::string suggestedName) {
  using Answer = std::optional<std::string>;
  // Shared with the cancel hook, which closes the dialog when the caller stops waiting.
  auto shown = std::make_shared<QPointer<QFileDialog>>();
  auto start = [this, shown,
                suggestedName = std::move(suggestedName)](QtBridge::Completer<Answer> done) {
    // Only the name is offered; any folder part of it would move the dialog elsewhere.
    const QString name = QFileInfo(QString::fromStdString(suggestedName)).fileName();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();

    auto* dialog = new QFileDialog(nullptr, QString(), folder);
    *shown = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!name.isEmpty()) dialog->selectFile(name);
    // The accepted name comes with fileSelected, before finished; a dialog closed any
    // other way answers none, and one destroyed without closing drops `done`, which fails
    // the wait.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString& path) {
      if (!path.isEmpty()) done(QFile::encodeName(path).toStdString());
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done](int) { done(std::nullopt); });
    dialog->open();
    if (QQuickWindow* window = window_.data(); window && dialog->windowHandle()) {
      dialog->windowHandle()->setTransientParent(window);
    }
  };
  auto cancel = [shown] {
    if (QFileDialog* dialog = shown->data()) dialog->reject();
  };
  return bridge_.onGuiLater<Answer>(std::move(start), std::move(cancel));
}

}  // namespace qv::shell
