/*
 * Keeps a list model in step with the log in the core's snapshot, and turns the rest of that
 * snapshot, with facts about the system, into text for the page. rebuild() compares the held lines
 * with the new log and reports only the rows that went or came. The text getters read the core
 * when asked and fall back to a placeholder, an empty text or a default without one. Clearing and
 * resetting are passed to the core; the rows follow when the model is rebuilt from a later
 * snapshot.
 */
#include "screens/settings/network_log_model.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSysInfo>
#include <algorithm>

#include "screens/common/hand_core.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

// A string_view need not end in a null character, so the length is passed along.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString sizeText(const QSize& size) {
  return QStringLiteral("Size(%1, %2)").arg(size.width()).arg(size.height());
}

// The system the program runs on, as its own name, its version and the locale.
QString runningSystemName() {
#if defined(_WIN32)
  return QStringLiteral("Windows");
#elif defined(__APPLE__)
  return QStringLiteral("macOS");
#else
  return QStringLiteral("Linux");
#endif
}

}  // namespace

NetworkLogModel::NetworkLogModel() : NetworkLogModel(nullptr) {}

NetworkLogModel::NetworkLogModel(SettingsCore* core, QObject* parent) : QAbstractListModel(parent) {
  // When handCoreTo answers false, the first rebuild is done here, so it is not skipped for a
  // model made without a core.
  if (!handCoreTo(this, core_, core, &NetworkLogModel::rebuild)) rebuild();
}

void NetworkLogModel::setCore(SettingsCore* core) {
  if (handCoreTo(this, core_, core, &NetworkLogModel::rebuild)) Q_EMIT coreChanged();
}

// A list has rows only under the invalid root index; a row itself has no children.
int NetworkLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant NetworkLogModel::data(const QModelIndex& index, int role) const {
  // Turns away invalid, out-of-range and nested indexes before the row is used to reach into
  // lines_.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const auto& line = lines_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case PrefixRole:
      return QString::fromStdString(logLinePrefix(line.timestamp));
    case Qt::DisplayRole:
    case TextRole:
      return QString::fromStdString(line.log);
    default:
      return {};
  }
}

QHash<int, QByteArray> NetworkLogModel::roleNames() const {
  // Replaces Qt's default role names, so delegates see just `prefix` and `line`; the display role
  // remains for C++ callers.
  return {{PrefixRole, "prefix"}, {TextRole, "line"}};
}

// Updates by difference, so rows that survive are not reset in the views. With a, b, c held and b,
// c, d arriving, one dropped line makes b, c match: row 0 is removed and d is inserted as row 2.
void NetworkLogModel::rebuild() {
  std::vector<LogEntry> next = core_ ? core_->snapshot().log : std::vector<LogEntry>{};
  // The log only grows at its end and drops its oldest lines: find how many went.
  const auto sameLine = [](const LogEntry& a, const LogEntry& b) {
    return a.timestamp == b.timestamp && a.log == b.log;
  };
  std::size_t dropped = 0;
  // Takes the smallest drop that leaves the held lines as the start of the new log. If none fits,
  // as after a clear, it ends at lines_.size() and every row goes.
  for (; dropped < lines_.size(); ++dropped) {
    const std::size_t kept = lines_.size() - dropped;
    // The size check comes first because this form of std::equal would otherwise read past the end
    // of `next`.
    if (kept <= next.size() && std::equal(lines_.begin() + static_cast<std::ptrdiff_t>(dropped),
                                          lines_.end(), next.begin(), sameLine)) {
      break;
    }
  }
  if (dropped > 0) {
    beginRemoveRows({}, 0, static_cast<int>(dropped) - 1);
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(dropped));
    endRemoveRows();
  }
  // What is left in lines_ is now the start of `next`, so comparing sizes is enough to find the
  // new lines.
  if (next.size() > lines_.size()) {
    const int first = static_cast<int>(lines_.size());
    beginInsertRows({}, first, static_cast<int>(next.size()) - 1);
    lines_.insert(lines_.end(), next.begin() + first, next.end());
    endInsertRows();
  }
  // Sent even when no line changed: the device name, addresses, port and settings come from the
  // same snapshot and share this signal.
  Q_EMIT changed();
}

QString NetworkLogModel::deviceName() const {
  return core_ ? QString::fromStdString(core_->snapshot().settings.deviceName) : QString();
}

QString NetworkLogModel::ipText() const {
  if (!core_ || core_->snapshot().localIps.empty()) return QStringLiteral("-");
  QStringList ips;
  for (const auto& ip : core_->snapshot().localIps) ips.append(QString::fromStdString(ip));
  return ips.join(QLatin1Char('\n'));
}

QString NetworkLogModel::portText() const {
  // Without a core the default port is shown.
  return QString::number(core_ ? core_->snapshot().settings.port : kDefaultPort);
}

QString NetworkLogModel::systemText() const {
  return runningSystemName() + QLatin1Char('\n') + QSysInfo::prettyProductName() +
         QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char('\n') +
         QLocale::system().name();
}

QString NetworkLogModel::commandLine() const {
  QString line = QCoreApplication::applicationFilePath();
  // The first argument is the program as it was called; the full path above takes its place.
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  if (!arguments.isEmpty()) line += QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
  return line;
}

QString NetworkLogModel::deviceInfo() const {
  if (!core_ || !core_->snapshot().deviceInfo) return QStringLiteral("-");
  return QString::fromStdString(*core_->snapshot().deviceInfo);
}

QString NetworkLogModel::displays() const {
  QStringList lines;
  const auto screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i) {
    const QScreen* screen = screens[i];
    const QRect visible = screen->availableGeometry();
    // Each arg() fills the lowest numbers still open, so the calls must keep this order; the one
    // with two strings fills %2 and %3.
    lines.append(QStringLiteral("{id: %1, name: %2, size: %3, visiblePosition: Offset(%4, %5), "
                                "visibleSize: %6, scaleFactor: %7}")
                     .arg(i)
                     .arg(screen->name(), sizeText(screen->size()))
                     .arg(visible.x())
                     .arg(visible.y())
                     .arg(sizeText(visible.size()))
                     .arg(screen->devicePixelRatio()));
  }
  return lines.isEmpty() ? QStringLiteral("-") : lines.join(QLatin1Char('\n'));
}

QString NetworkLogModel::settingsText() const {
  return core_ ? QString::fromStdString(settingsSummary(core_->snapshot().settings)) : QString();
}

QString NetworkLogModel::logText() const {
  QStringList out;
  // Reads the held lines, not the core, so the copied text is what the list shows.
  for (const auto& line : lines_) {
    out.append(QString::fromStdString(logLinePrefix(line.timestamp) + line.log));
  }
  return out.join(QLatin1Char('\n'));
}

// The labels are in the current language, so the same state gives a different report after a
// language change.
QString NetworkLogModel::report() const {
  const auto& texts = i18n::t();
  const auto block = [](std::string_view label, const QString& value) {
    return ReportBlock{std::string(label), value.toStdString()};
  };
  return QString::fromStdString(diagnosticsReport({
      block(texts.devices.deviceName(), deviceName()),
      block(texts.network.ip(), ipText()),
      block(texts.network.port(), portText()),
      block(texts.network.os(), systemText()),
      block(texts.network.commandLine(), commandLine()),
      block(texts.network.deviceInformation(), deviceInfo()),
      block(texts.common.displays(), displays()),
      block(texts.settings.title(), settingsText()),
  }));
}

void NetworkLogModel::copy(const QString& text) {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  Q_EMIT snackRequested(qs(i18n::t().common.copiedToClipboard()));
}

void NetworkLogModel::copyLog() {
  // An empty log leaves the clipboard as it was and shows no message.
  if (!lines_.empty()) copy(logText());
}

void NetworkLogModel::copyReport() {
  copy(report());
}

void NetworkLogModel::clearLog() {
  // The rows are not touched here; they go once the core publishes the emptied log.
  if (core_) core_->clearNetworkLog();
}

void NetworkLogModel::reset() {
  if (!core_) return;
  // The answer comes later, when the page may already be closed, so the model is checked before it
  // signals. Only a failure is reported here.
  QPointer<NetworkLogModel> self(this);
  core_->resetEverything([self](Failure failure) {
    if (self && failure) Q_EMIT self->errorSnackRequested(*failure);
  });
}

}  // namespace qv::screens
