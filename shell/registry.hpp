#pragma once
// The shell's entries of the service registry. The plain entries that start-up supplies
// fail (or fall back) without their override; the views follow their inputs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/native_services.hpp"

namespace qv {

// The system accent palette, seeded from the platform's accent colour (ARGB).
struct DynamicPalette {
  std::uint32_t accent = 0;
  bool operator==(const DynamicPalette&) const = default;
};

// A notifier whose state is computed from other entries and recomputed whenever one of them
// changes. Inputs are attached with `follow`.
template <class T>
class ViewNotifier : public StateNotifier<T> {
 public:
  explicit ViewNotifier(std::function<T()> compute)
      : StateNotifier<T>(compute()), compute_(std::move(compute)) {}

  template <class U>
  void follow(StateNotifier<U>& input) {
    inputs_.push_back(input.watch([this](const U&) { recompute(); }));
  }
  void recompute() { this->setState(compute_()); }

 private:
  std::function<T()> compute_;
  std::vector<Subscription> inputs_;
};

// Changes only through `select` (the tab-selection action); its result is the new tab.
class HomeTabNotifier : public StateNotifier<HomeTab> {
 public:
  HomeTabNotifier() : StateNotifier<HomeTab>(HomeTab::browse) {}
  HomeTab select(HomeTab tab) {
    setState(tab);
    return tab;
  }
};

using Arguments = std::vector<std::string>;

inline const Provider<PlatformInfo> deviceRawInfoProvider{
    "deviceRawInfoProvider",
    Provider<PlatformInfo>::mustOverride("deviceRawInfoProvider not initialized")};

inline const Provider<Arguments> argsProvider{
    "argsProvider", [](ProviderContainer&) { return std::make_shared<Arguments>(); }};

inline const Provider<std::optional<DynamicPalette>> paletteProvider{
    "paletteProvider", Provider<std::optional<DynamicPalette>>::mustOverride("not initialized")};

// Device type windows whatever the raw descriptor says, with its name. The raw descriptor
// is a plain entry, so this view never needs to recompute.
inline const Provider<ViewNotifier<PlatformInfo>> platformInfoProvider{
    "platformInfoProvider", [](ProviderContainer& c) {
      const PlatformInfo raw = c.read(deviceRawInfoProvider);
      return std::make_shared<ViewNotifier<PlatformInfo>>([raw] {
        return PlatformInfo{DeviceType::windows, raw.name};
      });
    }};

inline const Provider<HomeTabNotifier> homeTabProvider{
    "homeTabProvider", [](ProviderContainer&) { return std::make_shared<HomeTabNotifier>(); }};

}  // namespace qv
