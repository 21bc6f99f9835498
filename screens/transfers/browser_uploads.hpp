#pragma once
// A browser page's uploads: opens the uploads panel for the files the page hands over (picked
// or dropped), and takes the drops of the page's drop region while the page may write into
// the folder it shows. Made in QML beside its page and lives as long as the page.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screens/browser/browser_page_session.hpp"
#include "screens/browser/browser_settings.hpp"
#include "screens/transfers/upload_drop_region.hpp"
#include "screens/transfers/upload_panel_model.hpp"

namespace qv::screens {

class BrowserUploads : public QObject, public UploadDropTarget {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(
      qv::screens::BrowserPageSession* session READ session WRITE setSession NOTIFY sessionChanged)
  // The shared list-or-grid choice that the panel starts with and its toggle stores.
  Q_PROPERTY(
      qv::screens::BrowserSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
  // Inside a shared folder with the right to write, and the page not closing.
  Q_PROPERTY(bool dropEnabled READ dropEnabled NOTIFY dropEnabledChanged)
 public:
  explicit BrowserUploads(QObject* parent = nullptr);
  ~BrowserUploads() override;

  BrowserPageSession* session() const { return session_; }
  void setSession(BrowserPageSession* session);
  BrowserSettings* settings() const { return settings_; }
  void setSettings(BrowserSettings* settings);
  bool dropEnabled() const { return dropEnabled_; }

  // What every panel is given; taken from the page's session when none is set.
  void setContext(UploadPanelContext context) { context_ = std::move(context); }

  // The drop goes to the folder shown when it began.
  void dropStarting() override;
  void dropFiles(std::vector<UploadSourcePtr> sources) override;

 Q_SIGNALS:
  void sessionChanged();
  void settingsChanged();
  void dropEnabledChanged();
  // A panel to show over the page. Whoever shows it makes the panel go with its page
  // (`UploadPanelModel::keepWith`); a panel nobody shows ends at once.
  void panelOpened(qv::screens::UploadPanelModel* panel);

 private:
  using Closed = std::function<void(std::vector<FileEntryDto>)>;
  void open(UploadPanelRequest request, Closed closed);
  void present(UploadPanelRequest request, UploadPanelContext context, Closed closed);
  void readDropEnabled();

  QPointer<BrowserPageSession> session_;
  QPointer<BrowserSettings> settings_;
  std::optional<UploadPanelContext> context_;
  bool dropEnabled_ = false;
  std::optional<std::pair<std::optional<std::string>, std::string>> dropTarget_;
  QMetaObject::Connection controllerChanged_;
};

}  // namespace qv::screens
