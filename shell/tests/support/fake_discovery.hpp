/*
 * Stands in for the discovery port in shell tests and keeps a log of what was asked of it. The
 * operations append a text entry to one shared vector, with arguments folded into the text, so a
 * test can compare the whole order at once. The two plain queries, networkState and discoverable,
 * return stored values and leave no entry.
 */
#pragma once
// A discovery port that records every call in order; steps can be made to fail.

#include <boost/asio/awaitable.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/discovery_port.hpp"

namespace qv::shell::testing {

class FakeDiscovery : public DiscoveryPort {
 public:
  std::vector<std::string> calls;
  bool multicastOn = true;
  bool isDiscoverable = true;
  bool failRefresh = false;

  StateNotifier<NetworkState>& networkState() override { return network; }
  asio::awaitable<void> refreshNetworkState() override {
    calls.push_back("refreshNetworkState");
    // Thrown after the entry is logged, so a failed refresh still shows up in calls; the exception
    // reaches whoever awaits the coroutine.
    if (failRefresh) throw std::runtime_error("no network");
    co_return;
  }
  asio::awaitable<void> stopAdvertising() override { return record("stopAdvertising"); }
  asio::awaitable<void> stopBrowsing() override { return record("stopBrowsing"); }
  asio::awaitable<void> advertise(int port) override {
    return record("advertise " + std::to_string(port));
  }
  asio::awaitable<void> startBrowsing() override { return record("startBrowsing"); }
  asio::awaitable<bool> restartMulticast() override {
    calls.push_back("restartMulticast");
    co_return multicastOn;
  }
  asio::awaitable<void> quickCheck(bool force) override {
    return record(force ? "quickCheck force" : "quickCheck");
  }
  asio::awaitable<void> announceExit() override { return record("announceExit"); }
  bool discoverable() const override { return isDiscoverable; }
  asio::awaitable<void> smartScan(bool light, bool force) override {
    // With light false and force true the entry is "smartScan force"; with both set it is
    // "smartScan light force".
    return record(std::string("smartScan") + (light ? " light" : "") + (force ? " force" : ""));
  }
  asio::awaitable<void> quickScan(bool force) override {
    return record(force ? "quickScan force" : "quickScan");
  }

  StateNotifier<NetworkState> network;

 private:
  // An asio awaitable starts when it is awaited, so an operation that is called but not awaited
  // logs nothing. The text is taken by value because the caller's temporary is gone by then.
  asio::awaitable<void> record(std::string call) {
    calls.push_back(std::move(call));
    co_return;
  }
};

}  // namespace qv::shell::testing
