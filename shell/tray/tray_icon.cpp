#include "shell/tray/tray_icon.hpp"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "platform/logger/logger.hpp"
#include "shell/tray/tray_accessibility.hpp"
#include "translations/texts.hpp"

namespace qv::shell {
namespace {

const log::Logger kTray("TrayHelper");
constexpr const char* kToolTip = "Quorvane";
// The application's own icon, rendered at build time.
constexpr const char* kIconFile = ":/Quorvane/Shell/assets/img/app_icon-256.png";
// A tray slot is 16 to 64 pixels (128 on a doubled screen). The icon lives as long as the
// program: its 256 and 512 px pictures held 1.3 MiB of it in the tray, these hold 84 KiB.
constexpr int kIconSizes[] = {32, 64, 128};

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QIcon applicationIcon() {
  const QImage source(QString::fromLatin1(kIconFile));
  QIcon icon;
  for (int size : kIconSizes) {
    icon.addPixmap(QPixmap::fromImage(
        source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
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
