#pragma once
// The cores the home page's screens are handed, made on the GUI thread before the main window
// loads (the registry does not exist yet): each follows the application context's registry
// once start-up sets it. The window takes them as initial properties by these names:
// `devicesCore` (the devices list, the pair dialogs, the Recent page's devices),
// `recentCore` (the Recent page) and `pairedDevices` (the devices tab).

#include <QVariantMap>

namespace qv::shell {
class AppContext;
class QtBridge;
}  // namespace qv::shell

namespace qv::screens {

class PairedDevicesController;

// The paired devices page's controller: its mirrored trusted list and device name, and its row
// actions and rename carried out on the app loop, each failure shown in the error snack bar
// with its text. Owned by the context.
PairedDevicesController* makePairedDevicesController(shell::QtBridge& bridge,
                                                     shell::AppContext& context);

QVariantMap homeScreenCores(shell::QtBridge& bridge, shell::AppContext& context);

}  // namespace qv::screens
