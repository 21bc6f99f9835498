#pragma once
// The drop region of the browser and the uploads panel: accepts a drag only while enabled, not
// busy and not carrying our own marker; reads the dropped URIs off the GUI thread and hands
// the usable files to its target, or releases them when the region or the target is gone.

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <vector>

#include "client/upload_source.hpp"

namespace qv::screens {

// Whoever takes dropped files (the uploads panel, the browser page).
class UploadDropTarget {
 public:
  virtual ~UploadDropTarget() = default;
  // A drop has begun (its files follow once read): the target notes where they go.
  virtual void dropStarting() {}
  virtual void dropFiles(std::vector<UploadSourcePtr> sources) = 0;
};

class UploadDropRegion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
  // An UploadPanelModel or any other UploadDropTarget.
  Q_PROPERTY(QObject* target READ target WRITE setTarget NOTIFY changed)
  Q_PROPERTY(bool hovering READ hovering NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
 public:
  explicit UploadDropRegion(QObject* parent = nullptr) : QObject(parent) {}

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  QObject* target() const { return target_; }
  void setTarget(QObject* target);
  bool hovering() const { return hovering_; }
  bool busy() const { return busy_; }

  // The drag's formats: answers whether it may drop here (and shows the hint while it may).
  Q_INVOKABLE bool acceptable(const QStringList& formats) const;
  Q_INVOKABLE bool enter(const QStringList& formats);
  Q_INVOKABLE void leave();
  Q_INVOKABLE void drop(const QList<QUrl>& urls, const QStringList& formats);

 Q_SIGNALS:
  void changed();

 private:
  void setHovering(bool hovering);
  void deliver(std::vector<UploadSourcePtr> sources);

  bool enabled_ = false;
  QPointer<QObject> target_;
  bool hovering_ = false;
  bool busy_ = false;
};

}  // namespace qv::screens
