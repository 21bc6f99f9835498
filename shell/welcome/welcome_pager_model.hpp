#pragma once
// The welcome pager's rules: which card is in view, page turns (one at a time), what the
// wheel asks for, the card size, and the busy state while the welcome completes. QML lays out
// what this decides and runs the animations it asks for.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <optional>

#include "shell/welcome/welcome_gate.hpp"

namespace qv::shell {

inline constexpr int kWelcomeCardCount = 3;
inline constexpr double kWelcomeCardShare = 0.88;
inline constexpr int kWelcomeTurnMs = 700;

// The fraction of the window one card takes; 0.88 while the window has no width yet.
double welcomeViewportFraction(double contentWidth, double windowWidth);
// None when the wheel points nowhere; otherwise the card it asks for (which may not exist).
std::optional<int> welcomeWheelTarget(int currentPage, double dx, double dy);

class WelcomePagerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qv::shell::WelcomeGate* gate READ gate WRITE setGate NOTIFY gateChanged REQUIRED)
  Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
  Q_PROPERTY(int pageCount READ pageCount CONSTANT)
  Q_PROPERTY(bool lastPage READ lastPage NOTIFY currentPageChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
  Q_PROPERTY(double contentWidth READ contentWidth WRITE setContentWidth NOTIFY sizeChanged)
  Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY sizeChanged)
  Q_PROPERTY(double cardWidth READ cardWidth NOTIFY sizeChanged)
  Q_PROPERTY(double viewportFraction READ viewportFraction NOTIFY sizeChanged)
  // Shown again from the settings as a page of its own: completing it closes the page and
  // stores nothing.
  Q_PROPERTY(bool standalone READ standalone WRITE setStandalone NOTIFY standaloneChanged)
  // Every language's texts are loaded (or failed to): the picker can name each in its own.
  Q_PROPERTY(bool localesLoaded READ localesLoaded NOTIFY localesLoadedChanged)
 public:
  explicit WelcomePagerModel(QObject* parent = nullptr);

  WelcomeGate* gate() const { return gate_; }
  void setGate(WelcomeGate* gate);
  int currentPage() const { return currentPage_; }
  // Follows the page view, whatever moved it (animation, swipe, drag).
  void setCurrentPage(int page);
  int pageCount() const { return kWelcomeCardCount; }
  bool lastPage() const { return currentPage_ == kWelcomeCardCount - 1; }
  bool busy() const { return busy_; }
  bool animating() const { return animating_; }
  double contentWidth() const { return contentWidth_; }
  void setContentWidth(double width);
  double windowWidth() const { return windowWidth_; }
  void setWindowWidth(double width);
  double cardWidth() const { return contentWidth_ * kWelcomeCardShare; }
  double viewportFraction() const { return welcomeViewportFraction(contentWidth_, windowWidth_); }
  bool standalone() const { return standalone_; }
  void setStandalone(bool standalone);
  bool localesLoaded() const { return localesLoaded_; }

  // Loads every language off the GUI thread without holding up the pager; once done,
  // localesLoaded turns true.
  Q_INVOKABLE void preloadAllLocales();

  // Starts a turn when none runs and the target is another existing card; emits turnRequested.
  Q_INVOKABLE bool turnTo(int target, bool fromButton);
  // The view's animation ended (or failed).
  Q_INVOKABLE void turnFinished();
  // Whether the page takes a wheel signal: when its card exists or a turn runs (so a turn is
  // not stacked on a turn, and the scroll view gets the rest).
  Q_INVOKABLE bool wantsWheel(double dx, double dy) const;
  // The page was granted the signal.
  Q_INVOKABLE void wheel(double dx, double dy);
  // The bottom button: the next card, or on the last one get started (first asking the
  // gate for the share-folder page when this computer should share a folder).
  Q_INVOKABLE void primaryPressed();
  // The top bar's close button: completes without asking for a folder.
  Q_INVOKABLE void closePressed();

 Q_SIGNALS:
  void gateChanged();
  void currentPageChanged();
  void busyChanged();
  void animatingChanged();
  void sizeChanged();
  void standaloneChanged();
  void localesLoadedChanged();
  void turnRequested(int target, bool scrollToTop);
  // The completion could not be stored; the welcome stays and the button works again.
  void completionFailed();
  // A standalone pager completed: its page closes.
  void finished();

 private:
  void setBusy(bool busy);
  void complete();

  QPointer<WelcomeGate> gate_;
  int currentPage_ = 0;
  bool busy_ = false;
  bool animating_ = false;
  double contentWidth_ = 0;
  double windowWidth_ = 0;
  bool standalone_ = false;
  bool preloading_ = false;
  bool localesLoaded_ = false;
};

}  // namespace qv::shell
