/*
 * Carries the core's UI requests over to Qt and brings the answers back. Work that finishes in one
 * go is wrapped in a lambda for `onGui`; dialogs use `onGuiLater`, which takes a start function
 * that gets a completer to call once an answer exists, and a cancel hook that closes the dialog.
 * Dialogs drawn by the scene pass through `dialog`, which yields a QVariant that the callers turn
 * into typed results, while the file dialogs are Qt's own and wire their signals straight to the
 * completer. `window_` and `context_` are shared by these lambdas and may yield null, so they are
 * looked up anew inside them.
 */
#include "shell/qt_ui_port.hpp"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>

#include "platform/logger/logger.hpp"
#include "shell/app_context.hpp"
#include "shell/favorite_device_variant.hpp"
#include "shell/tray/tray_icon.hpp"
#include "translations/texts.hpp"

namespace qv::shell {
namespace {
const log::Logger kWindow("WindowWatcher");

// The length is passed along because a string_view need not end in a zero byte.
QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

// The bridge is kept by reference and so has to outlive this port; the context is held through a
// QPointer, which turns null when the context is destroyed.
QtUiPort::QtUiPort(QtBridge& bridge, WindowAccess window, QPointer<AppContext> context)
    : bridge_(bridge), window_(std::move(window)), context_(std::move(context)) {}

asio::awaitable<void> QtUiPort::showAndFocusWindow() {
  // The pointers are read only on the GUI thread.
  // Named first: GCC 12 mishandles temporaries inside co_await.
  auto onGui = bridge_.onGui([this] {
    // Passing true asks for a window to be made when there is none; a null result even then ends
    // the call with an exception.
    QQuickWindow* window = window_(true);
    if (!window) throw std::runtime_error("The main window is gone");
    // The `shell::` is needed: inside this class the plain name finds the member without
    // parameters and hides the free function that takes a window.
    shell::showAndFocusWindow(*window);
  });
  co_await std::move(onGui);
  kWindow.info("Raised and focused the main window");
}

asio::awaitable<WindowState> QtUiPort::windowState() {
  return bridge_.onGui([this] {
    // Passing false keeps a mere query from making a window. With no window, `state` goes back
    // with its default values.
    QQuickWindow* window = window_(false);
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
    // Three cases: a destroyed context is `gone`, a living one whose state is not ready yet is
    // `none`, and a ready one is `shown`.
    AppContext* context = context_.data();
    if (!context) return NavigatorPresence::gone;
    return context->state()->ready() ? NavigatorPresence::shown : NavigatorPresence::none;
  });
}

asio::awaitable<PairingApproval> QtUiPort::showPairingApprovalDialog(FavoriteDevice candidate) {
  // The candidate is only copied into the parameters here, since both outcomes below still need
  // the original after the wait.
  QVariantMap parameters{{"candidate", favoriteDeviceVariant(candidate)}};
  const QVariant result = co_await dialog(QStringLiteral("pairingApproval"), std::move(parameters));
  // Dismissed, closed by the core, or anything but an accept: declined.
  const QVariantMap answer = result.toMap();
  // An invalid result becomes an empty map, whose missing "accept" reads as an invalid QVariant
  // and so as false. A dismissal therefore takes the same path as an explicit refusal, and the
  // candidate goes back unchanged.
  if (!answer.value("accept").toBool()) {
    co_return PairingApproval{PairingApproval::Choice::decline, std::move(candidate), false};
  }
  // Only what the page may change is taken from it; identifiers stay the host's.
  FavoriteDevice device = withScreenEdits(candidate, answer.value("device").toMap());
  // This flag is the page's own report; the device is not compared with the candidate to find it.
  const bool edited = answer.value("edited").toBool();
  co_return PairingApproval{PairingApproval::Choice::accept, std::move(device), edited};
}

QVariantMap pairingConfirmation(const Device& device) {
  const auto& texts = i18n::t().devices;
  return {{"heading", QString::fromStdString(texts.pairWithName(device.alias))},
          {"subtitle", toQString(texts.pairingRequestHint())},
          {"buttonLabel", toQString(texts.sendPairingRequest())},
          {"isError", false}};
}

// Answers true or none, never false: a false result from the sheet ends up as none too.
asio::awaitable<std::optional<bool>> QtUiPort::showPairConfirmDialog(Device device) {
  const QVariant result = co_await dialog(QStringLiteral("message"), pairingConfirmation(device));
  // The sheet only confirms; a dismissal is no answer.
  if (result.isValid() && !result.isNull() && result.toBool()) co_return true;
  co_return std::nullopt;
}

// The text moves into the lambda, so it lives until the GUI thread has run it. With the context
// gone the message is dropped silently, unlike the window call, which throws.
asio::awaitable<void> QtUiPort::snack(std::string text, bool error) {
  // Named first: GCC 12 mishandles temporaries inside co_await.
  auto onGui = bridge_.onGui([this, text = std::move(text), error] {
    if (AppContext* context = context_.data())
      context->snacks()->show(QString::fromStdString(text), error);
  });
  co_await std::move(onGui);
}

asio::awaitable<void> QtUiPort::showErrorSnackBar(std::string text) {
  return snack(std::move(text), true);
}
asio::awaitable<void> QtUiPort::showInfoSnackBar(std::string text) {
  return snack(std::move(text), false);
}

asio::awaitable<QVariant> QtUiPort::dialog(QString kind, QVariantMap parameters) {
  // The request's id, shared with the cancel hook.
  auto id = std::make_shared<int>(0);
  // Runs on the GUI thread and returns once the request is made; the answer arrives later through
  // `done`. With no context it completes at once with an invalid QVariant, which callers treat as
  // a dismissal, so they are not left waiting.
  auto start = [this, id, kind = std::move(kind),
                parameters = std::move(parameters)](QtBridge::Completer<QVariant> done) {
    AppContext* context = context_.data();
    if (!context) {
      done(QVariant());
      return;
    }
    // The dialogs are shown by the window's scene: one given back in the tray is made again
    // (still hidden, as before), so that the question waits there until the window shows.
    window_(true);
    *id = context->dialogs()->request(kind, parameters, done);
  };
  // Reads the id when it runs, not when it is created: the number is known only after `start` has
  // made the request, which is why both lambdas share one int.
  auto cancel = [this, id] {
    if (AppContext* context = context_.data()) context->dialogs()->cancel(*id);
  };
  return bridge_.onGuiLater<QVariant>(std::move(start), std::move(cancel));
}

asio::awaitable<std::optional<bool>> QtUiPort::showYesNoDialog(std::string title,
                                                               std::optional<std::string> message) {
  QVariantMap parameters{{"title", QString::fromStdString(title)}};
  // The key is left out altogether when there is no message, so the page can tell a missing
  // message from an empty one.
  if (message) parameters.insert("message", QString::fromStdString(*message));
  const QVariant result = co_await dialog(QStringLiteral("confirm"), std::move(parameters));
  // Both checks are needed, as a QVariant holding a null pointer is valid and yet null. `toBool()`
  // would read either case as false and turn a dismissal into a No.
  if (!result.isValid() || result.isNull()) co_return std::nullopt;
  co_return result.toBool();
}

asio::awaitable<std::optional<bool>> QtUiPort::showUploadConflictDialog(std::string names) {
  QVariantMap parameters{{"names", QString::fromStdString(names)}};
  const QVariant result = co_await dialog(QStringLiteral("uploadConflict"), std::move(parameters));
  // None means the question was not answered; false is a real answer and must stay distinct from
  // it.
  if (!result.isValid() || result.isNull()) co_return std::nullopt;
  co_return result.toBool();
}

asio::awaitable<std::optional<std::string>> QtUiPort::showNameInputDialog(
    std::string title, std::string initialText, std::string label, bool selectBeforeExtension) {
  QVariantMap parameters{{"title", QString::fromStdString(title)},
                         {"initialText", QString::fromStdString(initialText)},
                         {"hint", QString::fromStdString(label)},
                         {"selectBaseName", selectBeforeExtension}};
  const QVariant result = co_await dialog(QStringLiteral("nameInput"), std::move(parameters));
  // A dismissal must be caught before the conversion, because `toString()` would turn it into an
  // empty string, the same as a field confirmed empty.
  if (!result.isValid() || result.isNull()) co_return std::nullopt;
  co_return result.toString().toStdString();
}
asio::awaitable<std::vector<PickedFile>> QtUiPort::pickLocalFilesForUpload() {
  using Answer = std::vector<PickedFile>;
  // The dialog deletes itself on closing, and the QPointer then becomes null, so a late cancel
  // finds nothing to close. The shared_ptr lets `start` fill in the pointer that `cancel` reads
  // afterwards.
  auto shown = std::make_shared<QPointer<QFileDialog>>();
  auto start = [this, shown](QtBridge::Completer<Answer> done) {
    auto* dialog = new QFileDialog(nullptr, QString(), QDir::homePath());
    *shown = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // The dialog is also the context object of the connection, so the handler goes away with it.
    // If none of the chosen paths is still a file, the answer is an empty list, the same as for a
    // cancelled dialog.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList& paths) {
      Answer files;
      for (const QString& path : paths) {
        const QFileInfo info(path);
        // A file that vanished between the choice and now is left out.
        if (!info.isFile()) continue;
        // The path is stored as the bytes the file system uses, so it can be handed to system
        // calls, while the display name is UTF-8. The two can differ when the locale is not UTF-8.
        files.push_back(PickedFile{QFile::encodeName(info.absoluteFilePath()).toStdString(),
                                   info.fileName().toStdString(), info.size(), std::nullopt});
      }
      done(std::move(files));
    });
    // Emitted for every way of closing, including an accept. `done` is then called a second time
    // with an empty list, so the handler above must come first and its answer must be the one that
    // counts.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done](int) { done(Answer{}); });
    // `open()` returns at once, unlike `exec()`, so the GUI thread goes on handling events while
    // the dialog is up.
    dialog->open();
    // Comes after `open()` because a widget has no window handle before its native window exists.
    // The dialog is tied to the main window only if there is one; none is made for this.
    if (QQuickWindow* window = window_(false); window && dialog->windowHandle()) {
      dialog->windowHandle()->setTransientParent(window);
    }
  };
  auto cancel = [shown] {
    // Rejecting emits `finished`, so a cancel runs through the same handler as a dialog closed by
    // the user and also triggers the deletion.
    if (QFileDialog* dialog = shown->data()) dialog->reject();
  };
  return bridge_.onGuiLater<Answer>(std::move(start), std::move(cancel));
}

asio::awaitable<std::optional<std::string>> QtUiPort::pickFolder(std::string acceptLabel) {
  using Answer = std::optional<std::string>;
  auto shown = std::make_shared<QPointer<QFileDialog>>();
  auto start = [this, shown,
                acceptLabel = std::move(acceptLabel)](QtBridge::Completer<Answer> done) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt may name a download folder that does not exist on disk, so it is checked before use, with
    // the home folder as the fallback.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    auto* dialog = new QFileDialog(nullptr, QString(), folder);
    *shown = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // An empty label leaves the dialog's own button text in place.
    if (!acceptLabel.empty()) {
      dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(acceptLabel));
    }
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString& path) {
      // An empty path is not answered here; the `finished` handler then completes the wait with
      // none.
      if (!path.isEmpty()) done(QFile::encodeName(path).toStdString());
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done](int) { done(std::nullopt); });
    dialog->open();
    if (QQuickWindow* window = window_(false); window && dialog->windowHandle()) {
      dialog->windowHandle()->setTransientParent(window);
    }
  };
  auto cancel = [shown] {
    if (QFileDialog* dialog = shown->data()) dialog->reject();
  };
  return bridge_.onGuiLater<Answer>(std::move(start), std::move(cancel));
}

asio::awaitable<void> QtUiPort::copyFilesToClipboard(std::vector<std::string> paths) {
  // Named first: GCC 12 mishandles temporaries inside co_await.
  auto onGui = bridge_.onGui([paths = std::move(paths)] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw std::runtime_error("No clipboard");
    QList<QUrl> urls;
    QByteArray gnome("copy");
    QStringList plain;
    for (const auto& path : paths) {
      const QString local = QFile::decodeName(QByteArray::fromStdString(path));
      const QUrl url = QUrl::fromLocalFile(local);
      urls.push_back(url);
      gnome += '\n' + url.toEncoded();
      plain.push_back(local);
    }
    auto* data = new QMimeData;
    data->setUrls(urls);  // text/uri-list
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    data->setText(plain.join('\n'));
    // The clipboard takes ownership of `data`, so it must not be deleted or changed after this
    // call.
    clipboard->setMimeData(data);
  });
  co_await std::move(onGui);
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
    // A suggestion of "docs/report.pdf" preselects "report.pdf"; "docs/" has no name part, so the
    // field is left alone.
    if (!name.isEmpty()) dialog->selectFile(name);
    // The accepted name comes with fileSelected, before finished; a dialog closed any
    // other way answers none, and one destroyed without closing drops `done`, which fails
    // the wait.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString& path) {
      if (!path.isEmpty()) done(QFile::encodeName(path).toStdString());
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done](int) { done(std::nullopt); });
    dialog->open();
    if (QQuickWindow* window = window_(false); window && dialog->windowHandle()) {
      dialog->windowHandle()->setTransientParent(window);
    }
  };
  auto cancel = [shown] {
    if (QFileDialog* dialog = shown->data()) dialog->reject();
  };
  return bridge_.onGuiLater<Answer>(std::move(start), std::move(cancel));
}

}  // namespace qv::shell
