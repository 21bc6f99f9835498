#pragma once
// The native channel "vantorel/windows" answered on Linux, in process: the same methods,
// replies and error codes as the Windows host program, with Linux equivalents (getifaddrs,
// dot-names as hidden, the desktop's opener, the file manager's ShowItems call, the
// freedesktop trash, Qt's window placement). Runs on the GUI thread.

#include <QPointer>
#include <QWindow>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/channel/binary_messenger.hpp"
#include "platform/channel/encodable_value.hpp"
#include "platform/channel/method_channel.hpp"
#include "records/native_channel.hpp"

namespace qv::runner {

// Messages sent from any thread are delivered to the handler on the GUI thread; the reply
// is called there too (the core's side resumes on its own loop).
class GuiThreadMessenger : public channel::BinaryMessenger {
 public:
  explicit GuiThreadMessenger(QObject* guiContext) : context_(guiContext) {}
  void send(const std::string& channel, const channel::Bytes& message,
            channel::BinaryReply reply) override;
  void setMessageHandler(const std::string& channel,
                         channel::BinaryMessageHandler handler) override;

 private:
  QPointer<QObject> context_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<channel::BinaryMessageHandler>> handlers_;
};

// The platform calls the channel needs; tests replace them.
struct LinuxDesktop {
  std::function<bool(const std::string& path)> openPath;     // default: QDesktopServices
  std::function<bool(const std::string& path)> revealPath;   // default: FileManager1
  std::function<bool(const std::string& path)> moveToTrash;  // default: QFile::moveToTrash
  std::function<QWindow*()> mainWindow;
};

// The reply of one call, as the Windows host program gives it.
void handleLinuxChannelCall(const LinuxDesktop& desktop, const channel::MethodCall& call,
                            std::unique_ptr<channel::MethodResult> result);

// Installs the handler of "vantorel/windows" on `messenger`.
void registerLinuxChannel(channel::BinaryMessenger& messenger, LinuxDesktop desktop);

// Opens URLs with the desktop's default handler (QDesktopServices) on the GUI thread of
// `guiContext`; the caller resumes on its own executor with the desktop's answer. A text
// that is no valid URL answers false.
UrlOpener desktopUrlOpener(QObject* guiContext);

// The defaults of LinuxDesktop.
bool openWithDesktop(const std::string& path);
bool revealInFileManager(const std::string& path);
bool moveToFreedesktopTrash(const std::string& path);

// One map per IPv4 address of every interface, in the system's order; none when the list
// cannot be read.
std::optional<channel::EncodableList> listIPv4InterfaceAddresses();
// Names in `folder` that begin with "."; empty when the folder cannot be read.
std::vector<std::string> listHiddenFileNames(const std::string& folder);
bool isHiddenPath(const std::string& path);

}  // namespace qv::runner
