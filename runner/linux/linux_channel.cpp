/*
 * Answers the calls of one native channel with Linux and Qt services inside the process. A message
 * enters through GuiThreadMessenger::send, is queued to the GUI thread, and reaches
 * handleLinuxChannelCall through the handler that registerLinuxChannel installs; that function
 * picks the work by method name and gives one reply on whichever branch it takes. Functions set in
 * LinuxDesktop take precedence over the defaults defined here. The URL opener is a separate route:
 * a coroutine waits on its own executor while the GUI thread opens the URL. The handler table is
 * the state shared between threads, and a mutex guards it.
 */
#include "runner/linux/linux_channel.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <bit>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <system_error>

#include "platform/async/app_loop.hpp"

namespace qv::runner {
namespace {

using channel::EncodableList;
using channel::EncodableMap;
using channel::EncodableValue;

// Caller and handler meet by this text alone, so it has to equal the name the calling side uses.
constexpr const char* kChannelName = "vantorel/windows";
constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// The longest time the blocking ShowItems call may hold up the calling thread before the folder is
// opened instead.
constexpr int kFileManagerTimeoutMs = 2000;

// The "path" argument when it is a non-empty text.
std::optional<std::string> pathArgument(const EncodableValue& arguments) {
  const auto* map = arguments.as<EncodableMap>();
  if (!map) return std::nullopt;
  const auto* value = map->find("path");
  if (!value) return std::nullopt;
  const auto* text = value->as<std::string>();
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

// Unlike pathArgument, this accepts an empty text. moveToTrash needs the difference, because it
// answers a missing path and an empty one with different error codes.
bool hasTextPath(const EncodableValue& arguments) {
  const auto* map = arguments.as<EncodableMap>();
  const auto* value = map ? map->find("path") : nullptr;
  return value && value->is<std::string>();
}

// Places the window by its frame, so title bar and borders count. With an available area of
// 1920x1080 at (0,0) the centre is (959,539), and a 200x100 frame gets its top left corner at
// (859,489). Answers false when there is no window or no screen.
bool centerWindow(QWindow* window) {
  if (!window) return false;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  QRect area = screen->availableGeometry();
  // The full screen is used when the platform reports no usable area; centring in an empty
  // rectangle would misplace the window.
  if (area.isEmpty()) area = screen->geometry();
  const QRect frame = window->frameGeometry();
  window->setFramePosition(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
  return true;
}

// Qt does not see other programs' windows: the main window counts as on top while it is
// shown, not minimised and active.
bool isWindowOnTop(QWindow* window) {
  if (!window || !window->isVisible()) return false;
  if (window->visibility() == QWindow::Minimized) return false;
  return window->isActive();
}

}  // namespace

// The handler is looked up when the message is sent, not when it is delivered. The shared pointer
// copied here keeps it alive if it is replaced or removed while the message waits in the queue.
void GuiThreadMessenger::send(const std::string& channel, const channel::Bytes& message,
                              channel::BinaryReply reply) {
  std::shared_ptr<channel::BinaryMessageHandler> handler;
  {
    std::lock_guard lock(mutex_);
    if (auto it = handlers_.find(channel); it != handlers_.end()) handler = it->second;
  }
  auto deliver = [handler, message, reply]() {
    // The handler is given a reply function that does nothing when the sender passed none, so it
    // may call it unconditionally. A channel without a handler answers with empty bytes.
    if (handler && *handler) {
      (*handler)(message, reply ? reply : channel::BinaryReply([](const channel::Bytes&) {}));
    } else if (reply) {
      reply({});
    }
  };
  // With the context object gone there is no thread to deliver on, so the empty reply is given at
  // once, on the sender's thread.
  if (!context_) {
    if (reply) reply({});
    return;
  }
  // Queued even when the sender is already on the GUI thread: the handler does not run inside
  // send, and an event loop must turn before the reply comes.
  QMetaObject::invokeMethod(context_.data(), std::move(deliver), Qt::QueuedConnection);
}

// An empty handler removes the entry. A replacement gets a new shared object, so messages already
// queued still run the handler they were sent to.
void GuiThreadMessenger::setMessageHandler(const std::string& channel,
                                           channel::BinaryMessageHandler handler) {
  std::lock_guard lock(mutex_);
  if (handler) {
    handlers_[channel] = std::make_shared<channel::BinaryMessageHandler>(std::move(handler));
  } else {
    handlers_.erase(channel);
  }
}

std::optional<EncodableList> listIPv4InterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  EncodableList records;
  for (auto* entry = list; entry; entry = entry->ifa_next) {
    // An interface without an address has a null ifa_addr, which must be tested before its family
    // is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    std::int64_t prefix = 0;
    if (entry->ifa_netmask) {
      const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
      prefix = std::popcount(static_cast<std::uint32_t>(mask->sin_addr.s_addr));
    }
    const bool up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
    EncodableMap record;
    record.set("address", std::string(text));
    record.set("interfaceName", std::string(entry->ifa_name ? entry->ifa_name : ""));
    // Index 0 means that none was found; real interfaces are numbered from 1.
    record.set("interfaceIndex",
               static_cast<std::int64_t>(entry->ifa_name ? if_nametoindex(entry->ifa_name) : 0));
    record.set("prefixLength", prefix);
    record.set("isUp", up);
    // Linux keeps no duplicate-address state for IPv4: an address that is configured is
    // in use.
    record.set("isPreferred", true);
    records.push_back(std::move(record));
  }
  freeifaddrs(list);
  return records;
}

std::vector<std::string> listHiddenFileNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return names;
  // The increment that takes an error code does not throw. If reading fails midway, the names
  // gathered so far are returned.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") names.push_back(name);
  }
  return names;
}

bool isHiddenPath(const std::string& path) {
  std::error_code error;
  // symlink_status looks at the link itself, so a dot-named link whose target is gone still counts
  // as existing. A path that does not exist is not hidden, whatever its name.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)) || error) {
    return false;
  }
  // A trailing slash leaves the file name empty, so the loop steps up: "/home/a/.cache/" becomes
  // "/home/a/.cache". The root is its own parent, and the last condition ends the loop there.
  std::filesystem::path p(path);
  while (!p.has_filename() && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
  const std::string name = p.filename().string();
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

UrlOpener desktopUrlOpener(QObject* guiContext) {
  QPointer<QObject> context(guiContext);
  return [context](std::string url) -> boost::asio::awaitable<bool> {
    auto initiation = [context](auto handler, std::string text) {
      // Keeps the caller's executor from running out of work while the request is with the GUI
      // thread; otherwise its loop could end before the answer arrives.
      auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
      auto open = [work = std::move(work), handler = std::move(handler),
                   text = std::move(text)]() mutable {
        const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
        // A text without a scheme, such as "relative/page", parses as a relative URL and is
        // answered false without asking the desktop.
        const bool opened = url.isValid() && !url.isRelative() && QDesktopServices::openUrl(url);
        qv::detail::completeOnHome(std::move(work), std::move(handler), opened);
      };
      if (!context ||
          !QMetaObject::invokeMethod(context.data(), std::move(open), Qt::QueuedConnection)) {
        throw std::runtime_error("the desktop is no longer there to open a URL");
      }
    };
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                   void(bool)>(
        std::move(initiation), boost::asio::use_awaitable, std::move(url));
  };
}

bool openWithDesktop(const std::string& path) {
  // A missing path is refused here, before any desktop program is started for it.
  if (!QFileInfo::exists(QString::fromStdString(path))) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool revealInFileManager(const std::string& path) {
  const QString file = QString::fromStdString(path);
  if (!QFileInfo::exists(file)) return false;
  auto bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath,
                                                       kFileManagerService, "ShowItems");
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    const QDBusMessage answer = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
    // An error reply, such as no such service, and a timeout both fall through to opening the
    // folder.
    if (answer.type() == QDBusMessage::ReplyMessage) return true;
  }
  // No file manager answers: open the folder that holds the file.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

bool moveToFreedesktopTrash(const std::string& path) {
  const QString source = QString::fromStdString(path);
  QString inTrash;
  if (!QFile::moveToTrash(source, &inTrash)) return false;
  // Qt 6.4 takes a trash it could not make for "." and moves the file into "files" below the
  // working folder, answering success. Only a trash's "files" folder counts; anything else is
  // put back and refused, so the caller can ask before deleting for good.
  const QFileInfo moved(inTrash);
  QDir trash = moved.absoluteDir();
  // cdUp runs only when the folder is called "files", and it moves `trash` itself to the parent.
  // For ".../Trash/files/a.txt" the name read next is therefore "Trash"; names such as
  // ".Trash-1000" are accepted too.
  const bool inFiles = trash.dirName() == QLatin1String("files") && trash.cdUp();
  const QString trashName = trash.dirName();
  if (inFiles && (trashName == QLatin1String("Trash") || trashName.startsWith(".Trash")))
    return true;
  // The file goes back first, then its record is deleted. `trash` now stands on the parent of
  // "files", so "info/" names the folder beside it.
  QFile::rename(moved.absoluteFilePath(), source);
  QFile::remove(
      trash.filePath(QStringLiteral("info/") + moved.fileName() + QStringLiteral(".trashinfo")));
  return false;
}

void handleLinuxChannelCall(const LinuxDesktop& desktop, const channel::MethodCall& call,
                            std::unique_ptr<channel::MethodResult> result) {
  const std::string& method = call.method;
  // Asked for anew on each call, so a window created or replaced later is found. Without one, both
  // window methods answer false.
  QWindow* window = desktop.mainWindow ? desktop.mainWindow() : nullptr;
  if (method == "centerWindow") {
    result->success(centerWindow(window));
  } else if (method == "isAppWindowOnTop") {
    result->success(isWindowOnTop(window));
  } else if (method == "getNetworkInterfaceAddresses") {
    auto records = listIPv4InterfaceAddresses();
    // A null value tells the caller that the list could not be read; an empty list means that
    // there are no IPv4 addresses.
    result->success(records ? EncodableValue(std::move(*records)) : EncodableValue());
  } else if (method == "getHiddenFileNames" || method == "isFileHidden" || method == "openFile" ||
             method == "revealFile") {
    auto path = pathArgument(call.arguments);
    if (!path) {
      result->error("badArguments", method + " requires a non-empty path");
    } else if (method == "getHiddenFileNames") {
      EncodableList names;
      for (auto& name : listHiddenFileNames(*path)) names.push_back(std::move(name));
      result->success(std::move(names));
    } else if (method == "isFileHidden") {
      result->success(isHiddenPath(*path));
    } else if (method == "openFile") {
      result->success(desktop.openPath ? desktop.openPath(*path) : openWithDesktop(*path));
    } else {
      result->success(desktop.revealPath ? desktop.revealPath(*path) : revealInFileManager(*path));
    }
  } else if (method == "moveToTrash") {
    // The codes here are spelled differently from "badArguments" above, and callers see that text,
    // so the two must not be merged.
    if (!hasTextPath(call.arguments)) {
      result->error("bad-arguments", "");
      return;
    }
    // An empty path gives no value, so the trash is not called and the reply is
    // "trash-unavailable".
    auto path = pathArgument(call.arguments);
    const bool moved =
        path && (desktop.moveToTrash ? desktop.moveToTrash(*path) : moveToFreedesktopTrash(*path));
    if (moved) {
      result->success(true);
    } else {
      result->error("trash-unavailable", "");
    }
  } else {
    result->notImplemented();
  }
}

void registerLinuxChannel(channel::BinaryMessenger& messenger, LinuxDesktop desktop) {
  // The MethodChannel is a temporary; the handler stays with the messenger and owns `desktop`.
  // Whatever the functions in `desktop` capture by reference must outlive that handler.
  channel::MethodChannel(messenger, kChannelName)
      .setMethodCallHandler(
          [desktop = std::move(desktop)](const channel::MethodCall& call,
                                         std::unique_ptr<channel::MethodResult> result) {
            handleLinuxChannelCall(desktop, call, std::move(result));
          });
}

}  // namespace qv::runner
