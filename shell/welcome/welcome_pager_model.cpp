/*
 * Turns presses, wheel amounts and view feedback into page turns and one completion at a time. A
 * turn is only requested here: the view animates it, reports the page through setCurrentPage and
 * ends it with turnFinished. Both buttons lead to complete(), with busy_ held from the press until
 * the outcome is known.
 */
#include "shell/welcome/welcome_pager_model.hpp"

#include <QCoreApplication>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "platform/logger/logger.hpp"
#include "translations/locale_state.hpp"

namespace qv::shell {
namespace {
const log::Logger kWelcome("WelcomePager");
}

// Content 500 wide in a window of 1000 gives 500 * 0.88 / 1000 = 0.44; content 1200 wide would
// give 1.056 and is held at 1.
double welcomeViewportFraction(double contentWidth, double windowWidth) {
  if (windowWidth <= 0) return kWelcomeCardShare;
  return std::clamp(contentWidth * kWelcomeCardShare / windowWidth, 0.0, 1.0);
}

std::optional<int> welcomeWheelTarget(int currentPage, double dx, double dy) {
  // The larger amount decides; vertical on a tie.
  const double amount = std::abs(dx) > std::abs(dy) ? dx : dy;
  if (amount == 0) return std::nullopt;
  return amount > 0 ? currentPage + 1 : currentPage - 1;
}

WelcomePagerModel::WelcomePagerModel(QObject* parent) : QObject(parent) {}

void WelcomePagerModel::setGate(WelcomeGate* gate) {
  if (gate_ == gate) return;
  gate_ = gate;
  Q_EMIT gateChanged();
}

void WelcomePagerModel::setCurrentPage(int page) {
  page = std::clamp(page, 0, kWelcomeCardCount - 1);
  if (currentPage_ == page) return;
  currentPage_ = page;
  Q_EMIT currentPageChanged();
}

void WelcomePagerModel::setStandalone(bool standalone) {
  if (standalone_ == standalone) return;
  standalone_ = standalone;
  Q_EMIT standaloneChanged();
}

void WelcomePagerModel::preloadAllLocales() {
  // Runs once per pager: localesLoaded_ is set after a failure too, so a failed load is not
  // repeated.
  if (preloading_ || localesLoaded_) return;
  preloading_ = true;
  QPointer<WelcomePagerModel> self(this);
  QThreadPool::globalInstance()->start([self] {
    try {
      i18n::loadAllLocales();
    } catch (const std::exception& e) {
      // The languages that did load still show their names; the others show their tags.
      kWelcome.warning("Loading every language failed", e.what());
    }
    // The worker thread never looks at the pager; the check and the changes wait for the
    // application object's thread, where the pager may be gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
          if (!self) return;
          self->preloading_ = false;
          self->localesLoaded_ = true;
          Q_EMIT self->localesLoadedChanged();
        },
        Qt::QueuedConnection);
  });
}

void WelcomePagerModel::setContentWidth(double width) {
  if (contentWidth_ == width) return;
  contentWidth_ = width;
  Q_EMIT sizeChanged();
}

void WelcomePagerModel::setWindowWidth(double width) {
  if (windowWidth_ == width) return;
  windowWidth_ = width;
  Q_EMIT sizeChanged();
}

bool WelcomePagerModel::turnTo(int target, bool fromButton) {
  if (animating_ || target < 0 || target >= kWelcomeCardCount || target == currentPage_) {
    return false;
  }
  // Set before the signals, so a handler that asks for another turn is refused. It stays set until
  // turnFinished, without which no further turn starts.
  animating_ = true;
  Q_EMIT animatingChanged();
  Q_EMIT turnRequested(target, fromButton);
  return true;
}

void WelcomePagerModel::turnFinished() {
  if (!animating_) return;
  animating_ = false;
  Q_EMIT animatingChanged();
}

bool WelcomePagerModel::wantsWheel(double dx, double dy) const {
  const auto target = welcomeWheelTarget(currentPage_, dx, dy);
  if (!target) return false;
  // During a turn even a wheel past the last card is taken; wheel() then passes it to turnTo,
  // which refuses it.
  return animating_ || (*target >= 0 && *target < kWelcomeCardCount);
}

void WelcomePagerModel::wheel(double dx, double dy) {
  if (const auto target = welcomeWheelTarget(currentPage_, dx, dy)) turnTo(*target, false);
}

void WelcomePagerModel::primaryPressed() {
  if (busy_) return;
  if (!lastPage()) {
    turnTo(currentPage_ + 1, true);
    return;
  }
  setBusy(true);
  if (gate_ && gate_->needsSharedFolder()) {
    QPointer<WelcomePagerModel> self(this);
    // Whichever way the page goes, the welcome completes.
    gate_->requestShareFolderPage({}, [self] {
      if (self && self->busy_) self->complete();
    });
    return;
  }
  complete();
}

void WelcomePagerModel::closePressed() {
  if (busy_) return;
  setBusy(true);
  complete();
}

// Each way out must clear busy_, or both buttons stay dead.
void WelcomePagerModel::complete() {
  if (standalone_) {
    setBusy(false);
    Q_EMIT finished();
    return;
  }
  if (!gate_) {
    setBusy(false);
    return;
  }
  QPointer<WelcomePagerModel> self(this);
  gate_->completeWelcome([self](bool ok) {
    // A successful store hides the welcome before this runs, which may already have destroyed the
    // pager.
    if (!self) return;
    self->setBusy(false);
    if (!ok) Q_EMIT self->completionFailed();
  });
}

void WelcomePagerModel::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

}  // namespace qv::shell
