#pragma once
// What a browser page is handed by whoever opens it: the bridge, the opened source, the
// dialogs, a maker for its own download manager, the uploads panel and a clock. The program's
// set comes from `programBrowserServices`, over the registry it is given; tests hand fakes.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/file_source.hpp"
#include "client/upload_source.hpp"
#include "records/ui_port.hpp"
#include "screens/browser/browser_clock.hpp"

namespace qv {
class DownloadCache;
class KeepAwake;
class ProviderContainer;
namespace shell {
class QtBridge;
}
}  // namespace qv

namespace qv::screens {

// What the uploads panel is opened with.
struct UploadPanelRequest {
  std::shared_ptr<FileSource> source;
  FileRootDto root;
  std::string parentPath;
  bool deletesUseTrash = false;
  std::vector<UploadSourcePtr> sources;
  // Remote sources only: keeps an uploaded file as a downloaded copy of the page. Runs on the
  // app loop; the panel awaits it before it may release the source.
  std::function<boost::asio::awaitable<void>(FileEntryDto, UploadSourcePtr)> storeUploadedCopy;
};
// Opens the panel; `closed` runs on the GUI thread with the uploaded entries (maybe none).
using UploadPanelLauncher = std::function<void(
    UploadPanelRequest request, std::function<void(std::vector<FileEntryDto>)> closed)>;

// Opens or reveals a local file; true when the desktop took it. Runs on the app loop.
using LocalPathAction = std::function<boost::asio::awaitable<bool>(std::string path)>;

struct BrowserServices {
  shell::QtBridge* bridge = nullptr;
  // Questions, pickers and the clipboard (none in some tests: the actions that need it end).
  std::shared_ptr<UiPort> ui;
  // The desktop's default application and file manager; the native calls when absent.
  LocalPathAction openPath;
  LocalPathAction revealPath;
  // The wait before a request refused for the peer's rate limit is sent again; a timer on
  // the app loop when absent.
  std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)> retryDelay;
  OpenedFileSource opened;
  std::optional<std::string> initialRootId;
  std::string initialPath;
  // Runs on the app loop: the page's download manager (none in some tests).
  std::function<std::shared_ptr<DownloadCache>()> makeDownloads;
  // Runs on the app loop: what keeps the computer awake while the page's uploads run (none
  // in some tests).
  std::function<std::shared_ptr<KeepAwake>()> keepAwake;
  UploadPanelLauncher showUploadPanel;
  std::shared_ptr<BrowserClock> clock;  // Qt timers when absent
};

// What the tiles' drag-out items reach: the bridge, the opened source and, called on the app
// loop, the page's download manager (none before it is made, or without one).
struct BrowserDragServices {
  shell::QtBridge* bridge = nullptr;
  std::shared_ptr<FileSource> source;
  std::function<std::shared_ptr<DownloadCache>()> downloads;
};

// The program's services for a page over `opened`: the registry's dialogs, and a download
// manager and keep-awake read from the registry on the app loop (none once it is gone).
BrowserServices programBrowserServices(shell::QtBridge& bridge,
                                       std::weak_ptr<ProviderContainer> registry,
                                       OpenedFileSource opened);

}  // namespace qv::screens
