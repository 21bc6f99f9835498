#include "shell/tray/tray_icon.hpp"

#include <QIcon>

#include "platform/logger/logger.hpp"
#include "shell/tray/tray_accessibility.hpp"
#include "translations/texts.hpp"

namespace qv::shell {
namespace {

const log::Logger kTray("TrayHelper");
constexpr const char* kToolTip = "Quorvane";
// The application's own icon, rendered at build time; the tray scales it to its slot.
constexpr const char* kIconFiles[] = {":/Quorvane/Shell/assets/img/app_icon-256.png",
                                      ":/Quorvane/Shell/assets/img/app_icon-512.png"};

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QIcon applicationIcon() {
  QIcon icon;
  for (const char* file : kIconFiles) icon.addFile(QString::fromLatin1(file));
  return icon;
}

}  // namespace

void showAndFocusWindow(QWindow& window) {
  if (window.visibility() == QWindow::Minimized) window.showNormal();
  window.show();
  window.raise();
  window.requestActivate();
}

bool isMainWindowOnTop(const TrayWindowView& view) {
  // Without a question to the window system, the focus stands for being on top: a window
  // covered by another program's does not have it.
  return view.visible && !view.minimised && view.active;
}

TrayIcon::TrayIcon(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), menu_(std::make_unique<QMenu>()) {
  // Before the accessibility bridge first asks for the application's node.
  installPopupMenuAccessibility();
  open_ = menu_->addAction(QString());
  close_ = menu_->addAction(QString());
  open_->setObjectName(QStringLiteral("open"));
  close_->setObjectName(QStringLiteral("close"));
  connect(open_, &QAction::triggered, this, [this] { handleTrayMenuClick(TrayEntry::open); });
  connect(close_, &QAction::triggered, this, [this] { handleTrayMenuClick(TrayEntry::close); });
  // Chosen through the accessibility interface, an entry runs without the menu closing
  // itself, as it does for a click or a key.
  connect(menu_.get(), &QMenu::triggered, menu_.get(), &QMenu::close);
  connect(&icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // A right click opens the menu by itself.
            if (reason == QSystemTrayIcon::Trigger) toggleWindowFromTray();
          });
}

TrayIcon::~TrayIcon() {
  icon_.setContextMenu(nullptr);
}

void TrayIcon::initTray() {
  try {
    const auto& texts = i18n::t().common;
    open_->setText(toQString(texts.showApp()));
    close_->setText(toQString(texts.quit()));
    menu_->setTitle(QString::fromLatin1(kToolTip));
    if (icon_.icon().isNull()) icon_.setIcon(applicationIcon());
    if (icon_.contextMenu() != menu_.get()) icon_.setContextMenu(menu_.get());
    icon_.setToolTip(QString::fromLatin1(kToolTip));
    // Shown even without a tray host: Qt embeds it once one appears.
    if (!icon_.isVisible()) icon_.show();
  } catch (const std::exception& e) {
    kTray.warning("Failed to init tray", e.what());
  }
}

void TrayIcon::remove() {
  icon_.hide();
}

void TrayIcon::handleTrayMenuClick(TrayEntry entry) {
  switch (entry) {
    case TrayEntry::open:
      if (QWindow* window = windowToShow()) showAndFocusWindow(*window);
      break;
    case TrayEntry::close:
      if (hooks_.exitApplication) hooks_.exitApplication();
      break;
  }
}

QWindow* TrayIcon::windowToShow() {
  if (!window_ && hooks_.makeWindow) window_ = hooks_.makeWindow();
  return window_;
}

void TrayIcon::toggleWindowFromTray() {
  if (window_) {
    const TrayWindowView view{window_->isVisible(), window_->visibility() == QWindow::Minimized,
                              window_->isActive()};
    if (isMainWindowOnTop(view)) {
      window_->hide();
      return;
    }
  }
  if (QWindow* window = windowToShow()) showAndFocusWindow(*window);
}

}  // namespace qv::shell
