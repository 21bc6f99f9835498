// Screenshots of the uploads panel over a real queue with a scripted receiver: while a file is
// still sending (the progress card, rings and tiles in progress) and once done with a failure
// (badges, retry, the uploaded item's menu), as a list and as a grid, narrow and wide, light
// and dark, in English, Arabic and Japanese. Run under Xvfb; writes PNG files into the folder
// given as the first argument.

#include <QCursor>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>

#include "client/peer_api_error.hpp"
#include "platform/async/app_loop.hpp"
#include "records/testing/fake_ui_port.hpp"
#include "screens/transfers/tests/support/naming_destination.hpp"
#include "screens/transfers/upload_panel_model.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/theme/tests/support/screenshots.hpp"

namespace {

using namespace qv;
using namespace qv::screens;
namespace shots = qv::theme::testing;

constexpr int kNarrow = 420;
constexpr int kWide = 900;
constexpr int kHeight = 760;
// Waiting is done in steps of 100 ms, so at most 100 checks per picture. Reaching the limit is not
// an error: the picture is then taken of whatever state the panel shows.
constexpr int kStateLimitMs = 10'000;

// Stores every file, except that a name holding "slow" stops at 40 % until canceled and one
// holding "full" fails halfway.
class ScriptedReceiver : public qv::screens::testing::NamingDestination {
 public:
  // The file's name chooses its ending, and the content reader is not used. The name with "full"
  // is tested first, so a name holding both words would fail rather than hang.
  asio::awaitable<FileEntryDto> uploadContent(CancelTokenPtr cancel, std::string fileId,
                                              std::string, UploadProgress progress, std::string,
                                              std::int64_t size, ByteReader, std::string) override {
    const std::string name = names[fileId];
    if (name.find("full") != std::string::npos) {
      progress(size / 2, size);
      throw PeerApiError("upload-failed", "The receiving disk is full");
    }
    if (name.find("slow") != std::string::npos) {
      // Multiplied before dividing to keep whole numbers exact: 900,000,000 bytes stop at
      // 360,000,000. The upload then stays there until its token is cancelled, which keeps the
      // progress card on screen for the picture.
      progress(size * 2 / 5, size);
      while (!cancel->isCancelled()) {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
      }
      throw PeerApiError("network-error", "canceled");
    }
    progress(size, size);
    // The path repeats the root and parent folder that main gives the panel.
    co_return FileEntryDto("r1", "Photos/2024/" + name, name, FileEntryKind::file, "", size, 1,
                           std::nullopt);
  }
};

// The reader yields no bytes, so the size is just a number for the texts and progress, and large
// files cost nothing.
UploadSourcePtr source(const std::string& name, std::int64_t size) {
  return std::make_shared<UploadSource>(name, size, std::nullopt, std::nullopt, std::nullopt, [] {
    return ByteReader(
        [](std::span<unsigned char>) -> asio::awaitable<std::size_t> { co_return 0; });
  });
}

// The first four always end: three are stored and backup-full.zip fails. The fifth, added only
// while sending, never ends by itself. The wait in main counts on exactly four, so a change to
// this list has to be matched there.
std::vector<UploadSourcePtr> files(bool sending) {
  std::vector<UploadSourcePtr> list{source("IMG_2041.jpg", 2'400'000),
                                    source("Budget 2024.xlsx", 88'000),
                                    source("backup-full.zip", 52'000'000), source("notes", 1'200)};
  if (sending) list.push_back(source("Holiday video slow.mp4", 900'000'000));
  return list;
}

// The model is a required property, so the window can only be created when main passes it among
// the initial properties.
const char* kPanelBody = R"(
    required property UploadPanelModel model
    UploadsPanel { anchors.fill: parent; panel: model }
)";

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const auto folder = shots::screenshotFolder(argc, argv);
  // Leaves before the loop's thread is started. Exit code 2 means no folder, 1 a window or picture
  // that failed, 0 success.
  if (!folder) return 2;
  i18n::applyLocale(i18n::AppLocale::en);
  // Qt Quick Controls takes its style when first loaded, so this has to come before any engine
  // loads the panel.
  QQuickStyle::setStyle(QStringLiteral("Material"));

  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context(state, texts, nullptr);
  shell::AppContext::install(&context);
  AppLoop loop{1};
  loop.start();
  shell::QtBridge bridge{loop.executor()};
  auto* theme = theme::Theme::instance();

  // Arabic is taken in both modes because it mirrors the layout from right to left. The first
  // field becomes part of the file name, so it must stay unique.
  const shots::ShotLook looks[] = {{"light", ThemeMode::light, i18n::AppLocale::en},
                                   {"dark", ThemeMode::dark, i18n::AppLocale::en},
                                   {"light-ar", ThemeMode::light, i18n::AppLocale::ar},
                                   {"dark-ar", ThemeMode::dark, i18n::AppLocale::ar},
                                   {"light-ja", ThemeMode::light, i18n::AppLocale::ja}};
  struct Scene {
    const char* name;
    bool sending;
    bool grid;
    bool menu;
  };
  // The menu scenes use the finished state, where uploaded rows exist to open a menu on. With five
  // looks and two widths, these six scenes make 60 pictures.
  const Scene scenes[] = {{"sending-list", true, false, false}, {"sending-grid", true, true, false},
                          {"done-list", false, false, false},   {"done-grid", false, true, false},
                          {"menu-list", false, false, true},    {"menu-grid", false, true, true}};
  // Parks the pointer in the corner of the screen, so a row or button under it is less likely to
  // be drawn as hovered.
  QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
  int status = 0;
  for (const auto& look : looks) {
    i18n::applyLocale(look.locale);
    theme->setSettings(look.mode, std::nullopt);
    for (const auto& scene : scenes) {
      for (const int width : {kNarrow, kWide}) {
        // Each picture gets its own queue, receiver and panel, so no upload state carries over
        // from the scene before.
        auto queue = std::make_shared<UploadQueue>(
            loop.executor(), std::make_shared<ScriptedReceiver>(), FileRootDto{"r1", "Photos", 1},
            "2024", true, files(scene.sending), std::make_shared<FakeUiPort>(), nullptr);
        UploadPanelServices services;
        services.bridge = &bridge;
        services.queue = queue;
        services.deviceName = QStringLiteral("Studio PC");
        services.deviceType = static_cast<int>(DeviceType::windows);
        services.rootName = QStringLiteral("Photos");
        services.parentPath = QStringLiteral("2024");
        services.gridView = scene.grid;
        auto panel = std::make_unique<UploadPanelModel>(std::move(services));
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The engine is new for every picture, so the translations have to be attached each time,
        // before the window is created.
        texts.attachEngine(&engine);
        auto window =
            shots::createStyledWindow(engine, "import Quorvane.Screens.Transfers\n", kPanelBody,
                                      {{"model", QVariant::fromValue(panel.get())}});
        if (!window) return 1;
        window->resize(width, kHeight);
        // Every file but the slow one ends; the panel has drawn that.
        for (int waited = 0; waited < kStateLimitMs; waited += 100) {
          const auto& rows = panel->snapshot().rows;
          const auto ended = std::count_if(rows.begin(), rows.end(), [](const auto& row) {
            return row.status == UploadItemStatus::uploaded ||
                   row.status == UploadItemStatus::failed;
          });
          // Both checks matter: while sending, four ended rows could be seen before the fifth is
          // listed. The rows come from the panel's snapshot, so this waits for what the panel
          // holds, not just for the queue.
          if (rows.size() == files(scene.sending).size() && ended == 4) break;
          shots::settle(100);
        }
        shots::settle(900);
        if (scene.menu) {
          // Takes the first menu found by that name. If there is none, the scene goes on and the
          // picture shows the panel without a menu.
          if (auto* menu = window->findChild<QObject*>(QStringLiteral("uploadedItemActions"))) {
            QMetaObject::invokeMethod(menu, "open");
          }
          shots::settle(500);
        }
        // For example uploads-sending-list-light-ar-narrow.png. Scene, look and width together
        // keep the names apart.
        const QString name =
            QStringLiteral("uploads-%1-%2-%3.png")
                .arg(QString::fromLatin1(scene.name), QString::fromLatin1(look.name),
                     width == kNarrow ? QStringLiteral("narrow") : QStringLiteral("wide"));
        // A picture that cannot be saved is remembered in the exit code, but the remaining ones
        // are still taken.
        if (!shots::saveShot(*window, *folder, name)) status = 1;
        // The window's QML holds a plain pointer to the panel, so the window goes first. Dropping
        // the panel then cancels a slow upload that is still waiting, and the short settle gives
        // that time to run before the next scene.
        window.reset();
        panel.reset();
        shots::settle(100);
      }
    }
  }
  // By now every panel is gone, so the loop can end; joining it before main returns keeps its
  // thread from outliving the bridge and the other locals.
  loop.stop();
  loop.join();
  return status;
}
