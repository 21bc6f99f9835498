// Screenshots of the browser page over the fake file source: loading, error, empty, no match,
// truncated list, grid, selection mode and a folder below the root (its breadcrumb) in
// English, Arabic and Japanese, each narrow and wide, light and dark in turn, and downloads in
// progress with the keyboard on a row. Run under Xvfb; writes PNG files into the folder given
// as the first argument.

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <memory>
#include <string>
#include <vector>

#include "platform/async/app_loop.hpp"
#include "screens/browser/browser_page_session.hpp"
#include "screens/browser/browser_settings.hpp"
#include "screens/browser/tests/support/fake_file_source.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/theme/tests/support/screenshots.hpp"
#include "shell/theme/theme.hpp"
#include "translations/locale_state.hpp"

namespace {

using namespace qv;
using namespace qv::screens;

// Milliseconds given to each of the two longer waits of a shot: once after the listing is answered
// or left pending, and again just before the window is saved.
constexpr int kSettleMs = 400;
constexpr int kNarrow = 420;
constexpr int kWide = 960;
constexpr int kHeight = 720;

// Makes an entry directly below the root "r": the path doubles as the name, so a nested file such
// as "Holiday photos/beach.jpg" has to be built by hand.
FileEntryDto entry(std::string path, FileEntryKind kind, std::optional<std::int64_t> size) {
  const auto dot = path.find_last_of('.');
  // The extension is what follows the last dot, so "archive.tar.gz" gives "gz". "README" has no
  // dot and gives an empty one, as does a directory whatever its name.
  std::string ext =
      kind == FileEntryKind::file && dot != std::string::npos ? path.substr(dot + 1) : "";
  return FileEntryDto("r", path, path, kind, ext, size, 1765000000000, std::nullopt);
}

// The scenes below refer to these entries by name through keyOf, and the folder scene expects
// "Holiday photos" in the first row, so a change here must be carried over there.
std::vector<FileEntryDto> listing() {
  return {entry("Holiday photos", FileEntryKind::directory, std::nullopt),
          entry("Invoices 2026", FileEntryKind::directory, std::nullopt),
          entry("report-final-version-with-a-rather-long-name.pdf", FileEntryKind::file, 2480000),
          entry("notes.txt", FileEntryKind::file, 1536),
          entry("budget.xlsx", FileEntryKind::file, 48213),
          entry("song.flac", FileEntryKind::file, 31457280),
          entry("README", FileEntryKind::file, 220),
          entry("archive.tar.gz", FileEntryKind::file, 5368709120)};
}

// An entry's key is the root id, a zero character and the path: keyOf("notes.txt") is 11
// characters long. The zero is appended as a char because a C string literal would end at it.
std::string keyOf(const std::string& path) {
  return std::string("r") + '\0' + path;
}

enum class Scene { loading, error, empty, noMatch, list, grid, selection, folder, downloads };

}  // namespace

// Builds the list of shots, then gives each one a new source, session and window, drives the page
// into its scene and saves the picture. Returns 2 without a folder, 1 if a window can't be made or
// a picture can't be saved, else 0.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const auto folder = qv::theme::testing::screenshotFolder(argc, argv);
  if (!folder) return 2;
  // Qt Quick Controls takes its style when it is first loaded, so this has to come before the
  // engine loads any scene.
  QQuickStyle::setStyle(QStringLiteral("Material"));
  qv::i18n::applyLocale(qv::i18n::AppLocale::en);

  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context(state, texts, nullptr);
  shell::AppContext::install(&context);
  auto* theme = qv::theme::Theme::instance();
  AppLoop loop{1};
  loop.start();
  shell::QtBridge bridge{loop.executor()};
  // The write callback does nothing: the layout of each shot comes from settings.apply in the
  // loop.
  BrowserSettings settings{[](BrowserSettings::Field, bool) {}, nullptr};
  // Declared after the context, bridge and settings so that it is destroyed before them.
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  texts.attachEngine(&engine);

  struct Shot {
    std::string name;
    Scene scene;
    int width;
    qv::ThemeMode mode;
    qv::i18n::AppLocale locale;
  };
  // Every state in each language, narrow and wide; each language takes light and dark in turn
  // so that every width meets both themes.
  const struct {
    Scene scene;
    const char* name;
  } scenes[] = {{Scene::loading, "loading"},     {Scene::error, "error"},  {Scene::empty, "empty"},
                {Scene::noMatch, "no-match"},    {Scene::list, "list"},    {Scene::grid, "grid"},
                {Scene::selection, "selection"}, {Scene::folder, "folder"}};
  const struct {
    qv::i18n::AppLocale locale;
    const char* tag;
    bool narrowDark;
  } languages[] = {{i18n::AppLocale::en, "en", false},
                   {i18n::AppLocale::ar, "ar", true},
                   {i18n::AppLocale::ja, "ja", false}};
  std::vector<Shot> shots;
  for (const auto& language : languages) {
    for (const auto& scene : scenes) {
      for (const bool narrow : {true, false}) {
        // English has narrowDark false, so narrow is light (true == false) and wide is dark (false
        // == false). Arabic has it true and gets the reverse.
        const bool dark = narrow == language.narrowDark;
        shots.push_back({std::string("browser-") + scene.name + (narrow ? "-narrow" : "-wide") +
                             (dark ? "-dark-" : "-light-") + language.tag,
                         scene.scene, narrow ? kNarrow : kWide,
                         dark ? ThemeMode::dark : ThemeMode::light, language.locale});
      }
    }
  }
  // The downloads scene stays out of the loops above: two shots in English only, added to the 48
  // from 3 languages, 8 scenes and 2 widths.
  shots.push_back({"browser-downloads-narrow-dark-en", Scene::downloads, kNarrow, ThemeMode::dark,
                   i18n::AppLocale::en});
  shots.push_back({"browser-downloads-grid-wide-light-en", Scene::downloads, kWide,
                   ThemeMode::light, i18n::AppLocale::en});
  int failures = 0;
  for (const auto& shot : shots) {
    qv::i18n::applyLocale(shot.locale);
    theme->setSettings(shot.mode, std::nullopt);
    // The wide downloads shot is the one drawn as a grid, as its name says, so its layout follows
    // from the width.
    const bool grid =
        shot.scene == Scene::grid || (shot.scene == Scene::downloads && shot.width == kWide);
    settings.apply(grid, true, true, true);

    // A new source for each shot starts its request numbers at 0 again, which the fixed indexes
    // below rely on.
    auto source = std::make_shared<testing::FakeFileSource>(loop.executor(), DeviceType::windows,
                                                            "Studio PC");
    BrowserServices services;
    services.bridge = &bridge;
    services.opened = OpenedFileSource{source, {FileRootDto{"r", "Documents", 5}}, true, true};
    auto session = std::make_unique<BrowserPageSession>(std::move(services));
    QQmlComponent component(&engine,
                            QUrl::fromLocalFile(QStringLiteral(QV_SCENE_DIR "/BrowserScene.qml")));
    // The scene receives bare pointers to the session and the settings, so both must outlive this
    // object.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{"session", QVariant::fromValue(session.get())},
                                               {"settings", QVariant::fromValue(&settings)}}));
    // The cast gives null both when creation failed and when the root isn't a window. Either ends
    // the whole run, while a failed save is only counted.
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) {
      std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
      return 1;
    }
    window->resize(shot.width, kHeight);
    qv::theme::testing::settle(100);
    // The loading scene leaves its request unanswered, which keeps the page in that state. The
    // others wait for the request to arrive first, since it is answered by its index.
    if (shot.scene != Scene::loading) {
      while (source->requestCount() < 1) qv::theme::testing::settle(20);
      if (shot.scene == Scene::error) {
        source->fail(0, std::make_exception_ptr(std::runtime_error("connection reset")));
      } else {
        // Only the list scene is marked as truncated, so the notice for a cut listing belongs to
        // that picture alone.
        source->answer(
            0, FileListDto{shot.scene == Scene::empty ? std::vector<FileEntryDto>{} : listing(),
                           shot.scene == Scene::list});
      }
    }
    qv::theme::testing::settle(kSettleMs);
    auto& page = *session->controller();
    // Opening the folder sends a second request, index 1. It needs the root listing already in
    // place, hence the wait before it.
    if (shot.scene == Scene::folder) {
      page.openFolderAt(0);  // "Holiday photos"
      while (source->requestCount() < 2) qv::theme::testing::settle(20);
      source->answer(1, FileListDto{{FileEntryDto("r", "Holiday photos/beach.jpg", "beach.jpg",
                                                  FileEntryKind::file, "jpg", 3145728,
                                                  1765000000000, std::nullopt)},
                                    false});
    }
    // No name in the listing contains "zzz", so the filter leaves nothing to show.
    if (shot.scene == Scene::noMatch) {
      page.openSearch();
      page.setSearchText(QStringLiteral("zzz"));
    }
    // Selects one file and one folder, so the bar is drawn for a mixed selection.
    if (shot.scene == Scene::selection) {
      page.enterSelectionMode(QString::fromStdString(keyOf("notes.txt")));
      page.toggleEntrySelection(QString::fromStdString(keyOf("Holiday photos")));
    }
    if (shot.scene == Scene::downloads) {
      // Covers a known total (768 of 1536, half done), a queued file, a completed one, a failed
      // one and a download whose total is unknown.
      session->downloads()->apply(
          {{{keyOf("notes.txt"), DownloadStatus::downloading, 768, 1536},
            {keyOf("song.flac"), DownloadStatus::queued, 0, std::nullopt},
            {keyOf("budget.xlsx"), DownloadStatus::completed, 48213, 48213},
            {keyOf("README"), DownloadStatus::failed, 10, 220},
            {keyOf("archive.tar.gz"), DownloadStatus::downloading, 1073741824, std::nullopt}},
           {keyOf("Holiday photos")}});
      // The keyboard's entry, with its border: the second row.
      page.moveFocusTo(1, false);
    }
    qv::theme::testing::settle(kSettleMs);
    if (!qv::theme::testing::saveShot(*window, *folder,
                                      QString::fromStdString(shot.name) + QStringLiteral(".png")))
      ++failures;
    // The window goes before the session it points to, and the short wait lets pending events run
    // before the next shot.
    object.reset();
    session.reset();
    qv::theme::testing::settle(50);
  }
  loop.stop();
  loop.join();
  return failures == 0 ? 0 : 1;
}
