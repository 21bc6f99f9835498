#pragma once
// Wires the pairing screens to the core once the registry exists (GUI thread): the paired
// devices page's singleton with its mirrored trusted list and device name, and its row
// actions and rename carried out on the app loop, each failure shown in the error snack bar
// with its text.

#include <memory>

#include "platform/state/provider_container.hpp"

class QObject;

namespace qv::shell {
class AppContext;
class QtBridge;
}  // namespace qv::shell

namespace qv::screens {

void attachPairingScreens(std::shared_ptr<ProviderContainer> container, shell::QtBridge& bridge,
                          shell::AppContext& context);

}  // namespace qv::screens
