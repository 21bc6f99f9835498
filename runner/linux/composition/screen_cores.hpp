#pragma once
// The cores the home page's screens are handed, made on the GUI thread before the main window
// loads (the registry does not exist yet): each follows the application context's registry
// once start-up sets it. The window takes them as initial properties by these names:
// `devicesCore` (the devices list, the pair dialogs, the Recent page's devices),
// `recentCore` (the Recent page), `pairedDevices` (the devices tab) and `settingsCore` (the
// settings pages, the welcome's language picker and shared folders) and `welcomeGate` (the
// devices list, which asks for a first shared folder before this computer opens).

#include <QVariantMap>

namespace qv::shell {
class AppContext;
class QtBridge;
}  // namespace qv::shell

namespace qv::screens {

class PairedDevicesController;
class SettingsCore;

// The paired devices page's controller: its mirrored trusted list and device name, and its row
// actions and rename carried out on the app loop, each failure shown in the error snack bar
// with its text. Owned by the context.
PairedDevicesController* makePairedDevicesController(shell::QtBridge& bridge,
                                                     shell::AppContext& context);

// The settings screens' core: it sees the server running as the context does, and a finished
// reset ends the program through the context. Owned by the context.
SettingsCore* makeSettingsCore(shell::QtBridge& bridge, shell::AppContext& context);

QVariantMap homeScreenCores(shell::QtBridge& bridge, shell::AppContext& context);

}  // namespace qv::screens
