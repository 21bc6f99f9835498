/*
 * Guides a drag from hover to delivery. A drop marks the region busy, a pool thread turns the URLs
 * into sources, and a queued call brings them back to the application's thread, where deliver()
 * ends the busy state and passes them on. The busy flag allows one read at a time.
 */
#include "screens/transfers/upload_drop_region.hpp"

#include <QCoreApplication>
#include <QThreadPool>

#include "screens/transfers/drop_reader.hpp"

namespace qv::screens {

void UploadDropRegion::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!enabled_) hovering_ = false;  // a drag hovering now loses the hint at once
  Q_EMIT changed();
}

void UploadDropRegion::setTarget(QObject* target) {
  if (target_ == target) return;
  target_ = target;
  Q_EMIT changed();
}

bool UploadDropRegion::acceptable(const QStringList& formats) const {
  return enabled_ && !busy_ && !formats.contains(QString::fromLatin1(kOwnDragMimeType));
}

bool UploadDropRegion::enter(const QStringList& formats) {
  const bool ok = acceptable(formats);
  setHovering(ok);
  return ok;
}

void UploadDropRegion::leave() {
  setHovering(false);
}

void UploadDropRegion::setHovering(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  Q_EMIT changed();
}

void UploadDropRegion::drop(const QList<QUrl>& urls, const QStringList& formats) {
  if (!acceptable(formats)) {
    setHovering(false);
    return;
  }
  // Set directly instead of through setHovering(), so one changed() covers both flags.
  hovering_ = false;
  busy_ = true;
  // Told before the read starts, because the files arrive later and the user may have moved on by
  // then.
  if (auto* target = dynamic_cast<UploadDropTarget*>(target_.data())) target->dropStarting();
  Q_EMIT changed();
  std::vector<QUrl> uris(urls.begin(), urls.end());
  // The pool thread only carries this pointer; it is tested in the queued call, back on the
  // application's thread.
  QPointer<UploadDropRegion> self(this);
  // The file checks may wait on the file system: never on the GUI thread.
  QThreadPool::globalInstance()->start([self, uris = std::move(uris)] {
    auto sources = droppedSources(uris);
    // The application as the context: the answer comes even when the region is gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, sources = std::move(sources)]() mutable {
          if (!self) {
            for (const auto& source : sources) source->release();
            return;
          }
          self->deliver(std::move(sources));
        },
        Qt::QueuedConnection);
  });
}

void UploadDropRegion::deliver(std::vector<UploadSourcePtr> sources) {
  // Cleared before the empty check, or a drop without usable files would block all later ones.
  busy_ = false;
  Q_EMIT changed();
  if (sources.empty()) return;
  // Looked up again, since the target may have been replaced or destroyed during the read.
  auto* target = dynamic_cast<UploadDropTarget*>(target_.data());
  if (!target) {
    for (const auto& source : sources) source->release();
    return;
  }
  target->dropFiles(std::move(sources));
}

}  // namespace qv::screens
