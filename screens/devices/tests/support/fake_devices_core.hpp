/*
 * Stands in for the devices core with no network or storage behind it. A caller publishes state
 * through `set`, lets a view model call in, then plays the answer by invoking the callback held in
 * the matching queue. `calls` keeps the order across all kinds of request, while each queue keeps
 * the order within its own. Nothing here removes an answered callback, so callers clear the queue
 * themselves.
 */
#pragma once
// The core of the device screens as a script: it records every call and keeps each answer
// until the test (or the screenshot program) gives it.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/devices/devices_core.hpp"

namespace qv::screens::testing {

struct Call {
  std::string what;
  Device device;
  bool confirm = false;
  std::string host;
  std::int64_t port = 0;
};

class FakeCore : public DevicesCore {
 public:
  using DevicesCore::DevicesCore;
  void set(DevicesSnapshot next) { publish(std::move(next)); }
  void smartScan(bool light, bool force, std::function<void()> done) override {
    // `light` wins over `force`: with both set, the record still says "light scan".
    calls.push_back({light ? "light scan" : force ? "forced scan" : "scan"});
    scans.push_back(std::move(done));
  }
  // The completion callback is dropped, so a test can check that pairing was requested, and how,
  // but not finish it.
  void pair(Device device, bool confirm, std::function<void()>) override {
    calls.push_back({"pair", device, confirm});
  }
  void openPeer(Device device, std::function<void(OpenOutcome)> done) override {
    calls.push_back({"open", device});
    opens.push_back(std::move(done));
  }
  void openThisDevice(std::function<void(OpenOutcome)> done) override {
    calls.push_back({"open this"});
    // Shares the queue with `openPeer`; only the text in `calls` tells the two apart.
    opens.push_back(std::move(done));
  }
  void probe(std::string host, std::int64_t port,
             std::function<void(std::optional<Device>)> done) override {
    calls.push_back({"probe", {}, false, host, port});
    probes.push_back(std::move(done));
  }
  void setHiddenDeviceTypes(std::vector<DeviceType> types) override {
    // Only the number of types is recorded, so two types give "hide 2".
    calls.push_back({"hide " + std::to_string(types.size())});
  }
  // Pages over the opened sources get this bridge (none: no page is made).
  std::optional<BrowserServices> browserServices(const OpenedFileSource& opened) override {
    if (!browserBridge) return std::nullopt;
    BrowserServices services;
    services.bridge = browserBridge;
    services.opened = opened;
    return services;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.what);
    return out;
  }

  shell::QtBridge* browserBridge = nullptr;
  std::vector<Call> calls;
  std::deque<std::function<void()>> scans;
  std::deque<std::function<void(OpenOutcome)>> opens;
  std::deque<std::function<void(std::optional<Device>)>> probes;
};

}  // namespace qv::screens::testing
