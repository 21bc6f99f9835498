#pragma once
// The program's settings core: mirrors of the registry's settings and history, and calls run
// on the app loop.

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <functional>
#include <memory>

#include "screens/settings/settings_core.hpp"

namespace qv::screens {

class RegistrySettingsCore : public SettingsCore {
  Q_OBJECT
 public:
  RegistrySettingsCore(shell::QtBridge& bridge, std::weak_ptr<ProviderContainer> container,
                       QObject* parent = nullptr);

  void setSwitch(SettingSwitch which, bool value, Done done) override;
  void setHistoryDepth(std::int64_t depth, Done done) override;
  void setThemeMode(ThemeMode mode, Done done) override;
  void setLocale(std::optional<i18n::AppLocale> locale, Done done) override;
  void setAutostart(bool value, std::function<void(bool)> done) override;
  void clearHistory(Done done) override;
  void exportLanguageFile(i18n::AppLocale locale, Done done) override;
  void applyIdentity(IdentityChange change, Done done) override;
  void addSharedRoot(std::string path, Done done) override;
  void removeSharedRoot(std::string id) override;
  void reselectSharedRoot(std::string id, std::string path, Done done) override;
  void openSharedRoot(std::string id, std::function<void(bool)> done) override;
  void pickFolder(std::function<void(std::optional<std::string>)> done) override;
  void clearNetworkLog() override;
  void resetEverything(Done done) override;
  // Follows the states of this registry (start-up makes it after the screens).
  void follow(std::weak_ptr<ProviderContainer> container);
  // Whether the server runs, as whoever made the core sees it.
  void setServerRunning(bool running);

 Q_SIGNALS:
  // A reset is done: the program is to end through its exit sequence.
  void quitRequested();

 private:
  void attach();
  template <class R>
  void onLoop(std::function<boost::asio::awaitable<R>(ProviderContainer&)> body,
              std::function<void(std::exception_ptr, R)> done);
  void run(std::function<boost::asio::awaitable<void>(ProviderContainer&)> body, Done done);

  shell::QtBridge& bridge_;
  std::weak_ptr<ProviderContainer> container_;
};

}  // namespace qv::screens
