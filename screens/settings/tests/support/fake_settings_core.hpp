/*
 * Stands in for the core under the settings models. Each request appends a line to calls, and one
 * that takes a callback puts it into a queue; the test then checks the lines and runs the
 * callbacks when it wants. State moves separately: no request changes the snapshot, so the test
 * publishes new settings through changeSettings(), or through edit() followed by set().
 */
#pragma once
// The core of the settings screens as a script: it records every call and keeps each answer
// until the test gives it.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/settings/settings_core.hpp"

namespace qv::screens::testing {

class FakeSettingsCore : public SettingsCore {
 public:
  using SettingsCore::SettingsCore;
  void set(SettingsSnapshot next) { publish(std::move(next)); }
  SettingsSnapshot& edit() { return editSnapshot(); }
  void changeSettings(const std::function<void(SettingsState&)>& change) {
    // Changes a copy and publishes it whole, so a model never sees half of a change.
    SettingsSnapshot next = snapshot();
    change(next.settings);
    publish(std::move(next));
  }

  void setSwitch(SettingSwitch which, bool value, Done done) override {
    // The switch is recorded by its number, so reordering the enum changes the expected strings.
    calls.push_back("switch " + std::to_string(static_cast<int>(which)) + " " +
                    (value ? "on" : "off"));
    answers.push_back(std::move(done));
  }
  void setHistoryDepth(std::int64_t depth, Done done) override {
    calls.push_back("depth " + std::to_string(depth));
    answers.push_back(std::move(done));
  }
  void setThemeMode(ThemeMode mode, Done done) override {
    calls.push_back("theme " + std::string(themeModeName(mode)));
    answers.push_back(std::move(done));
  }
  void setLocale(std::optional<i18n::AppLocale> locale, Done done) override {
    calls.push_back("locale " + (locale ? std::string(i18n::languageTag(*locale)) : "none"));
    answers.push_back(std::move(done));
  }
  void setAutostart(bool value, std::function<void(bool)> done) override {
    calls.push_back(std::string("autostart ") + (value ? "on" : "off"));
    autostartAnswers.push_back(std::move(done));
  }
  void clearHistory(Done done) override {
    calls.push_back("clear history");
    answers.push_back(std::move(done));
  }
  void exportLanguageFile(i18n::AppLocale locale, Done done) override {
    calls.push_back("export " + std::string(i18n::languageTag(locale)));
    answers.push_back(std::move(done));
  }
  void applyIdentity(IdentityChange change, Done done) override {
    std::string call = "identity";
    if (change.alias) call += " alias=" + *change.alias;
    if (change.network) {
      call += " port=" + std::to_string(change.network->port) +
              " group=" + change.network->multicastGroup;
    }
    // The line leaves out the scan settings, so the whole change is kept too; it is moved only
    // after the line has been built from it.
    calls.push_back(call);
    identities.push_back(std::move(change));
    answers.push_back(std::move(done));
  }
  void addSharedRoot(std::string path, Done done) override {
    calls.push_back("add " + path);
    answers.push_back(std::move(done));
  }
  // No callback and no entry in answers, so an answer() after it goes to the oldest earlier call.
  void removeSharedRoot(std::string id) override { calls.push_back("remove " + id); }
  void reselectSharedRoot(std::string id, std::string path, Done done) override {
    calls.push_back("reselect " + id + " " + path);
    answers.push_back(std::move(done));
  }
  void openSharedRoot(std::string id, std::function<void(bool)> done) override {
    calls.push_back("open " + id);
    openAnswers.push_back(std::move(done));
  }
  void pickFolder(std::function<void(std::optional<std::string>)> done) override {
    calls.push_back("pick");
    picks.push_back(std::move(done));
  }

  void clearNetworkLog() override { calls.push_back("clear log"); }
  void resetEverything(Done done) override {
    calls.push_back("reset");
    answers.push_back(std::move(done));
  }

  // Answers the oldest pending call.
  void answer(Failure failure = std::nullopt) {
    // Something must be pending, since front() of an empty deque is undefined. The callback leaves
    // the queue before it runs, so a request made or an answer given from inside it finds the
    // queue without it.
    auto done = std::move(answers.front());
    answers.pop_front();
    if (done) done(std::move(failure));
  }
  void answerPick(std::optional<std::string> path) {
    auto done = std::move(picks.front());
    picks.pop_front();
    done(std::move(path));
  }

  std::vector<std::string> calls;
  std::vector<IdentityChange> identities;
  // Shared by the requests with a Done callback, in the order of the calls; picks, opens and
  // autostart have queues of their own.
  std::deque<Done> answers;
  std::deque<std::function<void(bool)>> autostartAnswers;
  std::deque<std::function<void(bool)>> openAnswers;
  std::deque<std::function<void(std::optional<std::string>)>> picks;
};

}  // namespace qv::screens::testing
