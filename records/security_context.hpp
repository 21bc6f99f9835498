#pragma once
// This device's stored TLS identity, read once from the preference service when first
// asked for and never replaced while the process runs.

#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/persistence_service.hpp"
#include "records/stored_security_context.hpp"

namespace qv {

class SecurityContextNotifier : public StateNotifier<StoredSecurityContext> {
 public:
  explicit SecurityContextNotifier(StoredSecurityContext context)
      : StateNotifier<StoredSecurityContext>(std::move(context)) {}
};

// Fails (and stays unread) when the stored identity is incomplete.
inline const Provider<SecurityContextNotifier> securityContextProvider{
    "securityContextProvider", [](ProviderContainer& container) {
      return std::make_shared<SecurityContextNotifier>(
          container.read(persistenceProvider).readSecurityContext());
    }};

}  // namespace qv
