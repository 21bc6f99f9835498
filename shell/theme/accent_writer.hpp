#pragma once
// The accent writer of the program: each write runs SettingsNotifier::setPrimaryColor on the
// app loop and reports its end back to the GUI thread. A failed write is logged and leaves
// the settings as they were.

#include <QObject>
#include <boost/asio/any_io_executor.hpp>

#include "records/settings_notifier.hpp"
#include "shell/theme/theme.hpp"

namespace qv::theme {

// `notifier` lives on `appLoop` and must outlive it; `gui` is the object whose thread hears
// the end of each write (dropped when it is gone by then).
Theme::AccentWriter settingsAccentWriter(boost::asio::any_io_executor appLoop,
                                         SettingsNotifier& notifier, QObject* gui);

}  // namespace qv::theme
