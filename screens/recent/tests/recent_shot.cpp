// Screenshots of the Recent page (one peer, several peers with an incoming upload, only this
// device, selection mode) and of the details sheet with a long name while it scrolls, narrow
// and wide, light and dark, in English, Arabic and Japanese. Run under Xvfb; writes PNG files
// into the folder given as the first argument.

#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>

#include "screens/devices/tests/support/fake_devices_core.hpp"
#include "screens/recent/recent_page_model.hpp"
#include "screens/recent/tests/support/recent_fixtures.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/theme/tests/support/screenshots.hpp"
#include "shell/theme/theme.hpp"
#include "translations/locale_state.hpp"

namespace {

using namespace qv;
using namespace qv::screens;

// The widths stand for a narrow and a wide window; the height is shared, so shots of the same
// scene can be compared by width alone.
constexpr int kNarrow = 420;
constexpr int kWide = 900;
constexpr int kHeight = 760;
// The heading starts scrolling 3 s after the sheet shows.
constexpr int kMarqueeMovingMs = 4500;

// Turns a fixture entry into one that reads like real use. The time counts back from a fixed
// instant, not from the clock, so it is the same on every run: minutesAgo 2 gives
// 1'709'654'820'000 - 120'000 = 1'709'654'700'000.
RecentFileEntry at(RecentFileEntry e, int minutesAgo, RecentFileAction action, std::string name,
                   std::optional<std::int64_t> size = std::nullopt, std::int64_t count = 1) {
  e.timestamp =
      DateTime::fromMilliseconds(1'709'654'820'000 - std::int64_t{minutesAgo} * 60'000, true);
  e.action = action;
  e.fileName = name;
  // Replaces the path the fixture derived from the id, so that path and file name agree, as in
  // "Holiday/2024/notes.txt".
  e.relativePath = "Holiday/2024/" + name;
  e.sizeBytes = size;
  e.count = count;
  e.isFolder = action == RecentFileAction::createFolder;
  return e;
}

// Four outgoing entries, newest first at 2, 9, 30 and 65 minutes. They share fingerprint "f1",
// which makes them the history of a single peer.
HistoryList onePeer() {
  using A = RecentFileAction;
  const auto peer = [](const char* id) {
    return testing::entry(id, RecentFileDirection::outgoing, "f1", "Studio PC");
  };
  return {at(peer("1"), 2, A::download, "IMG_2041.jpg", 2'400'000, 3),
          at(peer("2"), 9, A::upload, "Budget 2024.xlsx", 88'000),
          at(peer("3"), 30, A::createFolder, "Scans"),
          at(peer("4"), 65, A::rename, "notes.txt", 1'200)};
}

// Extends onePeer() with an incoming entry, a local one and one of a third peer. main relies on
// the ids "1" and "5" being in this list.
HistoryList severalPeers() {
  using A = RecentFileAction;
  HistoryList list = onePeer();
  // Placed second because 5 minutes lies between the 2 and 9 of the first two entries; the list
  // stays newest first.
  list.insert(
      list.begin() + 1,
      at(testing::entry("5", RecentFileDirection::incoming, "f2", "MacBook Air", DeviceType::mac),
         5, A::upload, "Presentation final version (2) with every comment of the review.key",
         14'000'000));
  list.push_back(at(testing::entry("6", RecentFileDirection::local), 120, A::openLocal,
                    "report.pdf", 300'000));
  list.push_back(at(testing::entry("7", RecentFileDirection::outgoing, "f3",
                                   "A device with a rather long name indeed", DeviceType::mac),
                    200, A::trash, "old.zip", 5'000'000));
  return list;
}

// Local entries carry no fingerprint, so no peer appears in this history.
HistoryList onlyThisDevice() {
  using A = RecentFileAction;
  return {at(testing::entry("l1", RecentFileDirection::local), 3, A::openLocal, "invoice.pdf"),
          at(testing::entry("l2", RecentFileDirection::local), 40, A::delete_, "draft.docx")};
}

// One upload session of "f2" with a file in each of three states: 600 of 900 MB received,
// complete, and not begun.
IncomingTransfersState incoming() {
  using S = ActiveUploadFileStatus;
  IncomingTransfersState state;
  auto t = testing::transfer("s1", "f2",
                             {{"1", "video.mp4", 900'000'000, 600'000'000, S::receiving},
                              {"2", "a.jpg", 2'000'000, 2'000'000, S::completed},
                              {"3", "b.jpg", 2'000'000, 0, S::queued}});
  // The fixture would call the sender "Sender f2"; this is the alias "f2" also has in
  // severalPeers().
  t.peer.alias = "MacBook Air";
  // Uses the real clock, unlike the history entries, so the upload is about 20 seconds old
  // whenever the program runs.
  t.startedMs = QDateTime::currentMSecsSinceEpoch() - 20'000;
  state.insert_or_assign(t.sessionId, t);
  return state;
}

}  // namespace

// Returns 2 without a usable output folder, 1 when the scene does not load or a picture cannot be
// saved, and 0 otherwise. The first failed save ends the run; pictures already written stay.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const auto folder = theme::testing::screenshotFolder(argc, argv);
  if (!folder) return 2;
  const QDir& out = *folder;
  i18n::applyLocale(i18n::AppLocale::en);
  // Qt Quick Controls takes its style when the controls are first imported, so this has to come
  // before the engine loads the scene.
  QQuickStyle::setStyle(QStringLiteral("Material"));

  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context(state, texts, nullptr);
  shell::AppContext::install(&context);
  testing::FakeCore devices;
  testing::FakeRecentCore core;
  auto* theme = theme::Theme::instance();

  // Declared after the context and the cores, so it is destroyed before them and the scene never
  // outlives what it was handed.
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  texts.attachEngine(&engine);
  // Initial properties reach only what is loaded afterwards, so this must precede load().
  engine.setInitialProperties(testing::handedCores(core, devices));
  engine.load(QUrl::fromLocalFile(QStringLiteral(QV_SCENE_DIR "/RecentScene.qml")));
  // load() returns nothing; an empty list of root objects is how a failed load shows.
  if (engine.rootObjects().isEmpty()) return 1;
  // The page and its model are found by property name: the scene must expose `page`, and the page
  // `pageModel`.
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
  auto* page = window->property("page").value<QObject*>();
  auto* model = qobject_cast<RecentPageModel*>(page->property("pageModel").value<QObject*>());

  enum class Scene { onePeer, severalPeers, thisDevice, selecting, details, incoming };
  const struct {
    const char* name;
    Scene scene;
    int width;
    ThemeMode mode;
    i18n::AppLocale locale;
  } shots[] = {
      {"recent-one-peer-narrow-light", Scene::onePeer, kNarrow, ThemeMode::light,
       i18n::AppLocale::en},
      {"recent-several-wide-dark", Scene::severalPeers, kWide, ThemeMode::dark,
       i18n::AppLocale::en},
      {"recent-several-narrow-light-ar", Scene::severalPeers, kNarrow, ThemeMode::light,
       i18n::AppLocale::ar},
      {"recent-this-device-narrow-dark", Scene::thisDevice, kNarrow, ThemeMode::dark,
       i18n::AppLocale::en},
      {"recent-selecting-narrow-light-ja", Scene::selecting, kNarrow, ThemeMode::light,
       i18n::AppLocale::ja},
      {"recent-selecting-wide-dark", Scene::selecting, kWide, ThemeMode::dark, i18n::AppLocale::en},
      {"recent-selecting-narrow-dark-ar", Scene::selecting, kNarrow, ThemeMode::dark,
       i18n::AppLocale::ar},
      {"recent-details-narrow-light", Scene::details, kNarrow, ThemeMode::light,
       i18n::AppLocale::en},
      {"recent-details-wide-dark-ar", Scene::details, kWide, ThemeMode::dark, i18n::AppLocale::ar},
      {"recent-incoming-wide-light-ja", Scene::incoming, kWide, ThemeMode::light,
       i18n::AppLocale::ja},
      {"recent-incoming-narrow-dark", Scene::incoming, kNarrow, ThemeMode::dark,
       i18n::AppLocale::en},
      {"recent-one-peer-wide-dark-ja", Scene::onePeer, kWide, ThemeMode::dark, i18n::AppLocale::ja},
      {"recent-this-device-wide-light-ar", Scene::thisDevice, kWide, ThemeMode::light,
       i18n::AppLocale::ar},
      {"recent-details-narrow-dark-ja", Scene::details, kNarrow, ThemeMode::dark,
       i18n::AppLocale::ja},
      {"recent-incoming-narrow-light-ar", Scene::incoming, kNarrow, ThemeMode::light,
       i18n::AppLocale::ar},
  };
  // The pointer off every window, so that no row is shown hovered.
  QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
  // One window serves all the shots, so each round first sets everything the previous one may have
  // changed: language, theme, size, filter and selection.
  for (const auto& shot : shots) {
    i18n::applyLocale(shot.locale);
    theme->setSettings(shot.mode, std::nullopt);
    window->resize(shot.width, kHeight);
    theme::testing::settle(300);
    // The filter lives outside the model, so leaving selection mode does not reset it.
    currentRecentFilter() = {};
    model->exitSelectionMode();
    switch (shot.scene) {
      case Scene::onePeer:
        core.set(onePeer());
        break;
      case Scene::thisDevice:
        core.set(onlyThisDevice());
        break;
      case Scene::incoming:
        // The only scene with transfers. The other calls to set() leave them out, which clears
        // this upload before the next shot.
        core.set(onePeer(), incoming());
        break;
      // Selecting and details share the list of severalPeers, since they address entries "1" and
      // "5".
      default:
        core.set(severalPeers());
        break;
    }
    // Has to follow core.set(), which brings the entries to be selected: one outgoing, one
    // incoming.
    if (shot.scene == Scene::selecting) {
      model->longPress(QStringLiteral("1"));
      model->longPress(QStringLiteral("5"));
    }
    QObject* sheet = nullptr;
    if (shot.scene == Scene::details) {
      // Entry "5" has the long file name that makes the heading scroll. A QML function takes its
      // arguments as QVariant, hence the wrapped string.
      QMetaObject::invokeMethod(page, "showDetails", Q_ARG(QVariant, QStringLiteral("5")));
      theme::testing::settle(kMarqueeMovingMs);
      sheet = window->findChild<QObject*>(QStringLiteral("recentDetailsSheet"));
    }
    // Lets the content come to rest. For the details sheet it adds to the earlier wait: 4500 + 600
    // = 5100 ms, about 2.1 s after the heading starts to move.
    theme::testing::settle(600);
    if (!theme::testing::saveShot(*window, out,
                                  QString::fromLatin1(shot.name) + QStringLiteral(".png")))
      return 1;
    // Only the details scene sets the sheet. It is closed and given time to go, or it would still
    // cover the page in the next shot.
    if (sheet) {
      QMetaObject::invokeMethod(sheet, "close");
      theme::testing::settle(600);
    }
  }
  return 0;
}
