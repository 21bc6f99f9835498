#pragma once
// The accent writer of the program: each write runs SettingsNotifier::setPrimaryColor on the
// app loop and reports its end back to the GUI thread. A failed write is logged and leaves
// the settings as they were.

#include <QObject>
#include <boost/asio/any_io_executor.hpp>

#include "records/settings_notifier.hpp"
#include "shell/theme/theme.hpp"

namespace qv::theme {

// `notifier` lives on `appLoop` and must outlive it. The end of each write is told on the
// GUI thread, and only while `gui` (the theme) still exists.
Theme::AccentWriter settingsAccentWriter(boost::asio::any_io_executor appLoop,
                                         SettingsNotifier& notifier, QObject* gui);

}  // namespace qv::theme
