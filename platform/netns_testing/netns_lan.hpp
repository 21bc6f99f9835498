#pragma once
// A small LAN of network namespaces made by a test: one namespace holds a bridge, and each
// host namespace is joined to it by a veth pair whose inside end is eth0 with
// <subnet>.<first + i>/24. Everything the object made is removed when it goes, also after a
// failed test, and namespaces left by a run whose process died are removed on the next one.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace qv::testing {

namespace asio = boost::asio;

// Runs a shell command with its output discarded; true when it exited with 0.
bool runQuiet(const std::string& command);

// Moves the calling thread into the named namespace (under /run/netns).
bool enterNetworkNamespace(const std::string& name);

// Root, and `ip netns` works here (also inside `unshare --net`).
bool namespacesAvailable();

class NetnsLan {
 public:
  // `tag` starts every name (at most 6 characters, so names stay within interface limits).
  NetnsLan(std::string tag, std::string subnet, int hosts, int firstHost = 1);
  ~NetnsLan();
  NetnsLan(const NetnsLan&) = delete;
  NetnsLan& operator=(const NetnsLan&) = delete;

  bool ok() const { return ok_; }
  int size() const { return hosts_; }
  // The name of host namespace i; names beyond size() are free for the test's own
  // namespaces and are removed with the others.
  std::string host(int i) const { return prefix_ + std::to_string(i); }
  std::string address(int i) const;
  std::string bridgeNamespace() const { return prefix_ + "br"; }
  // Adds one more host on the bridge; answers its index, or -1.
  int addHost();
  // `ip -n <host i> <arguments>`.
  bool ip(int i, const std::string& arguments) const;

 private:
  void removeAll() const;

  std::string tag_;
  std::string prefix_;
  std::string subnet_;
  int first_;
  int hosts_ = 0;
  bool ok_ = false;
};

// An io_context on a thread that lives in one network namespace: sockets made by work
// posted here belong to that namespace.
class NamespaceLoop {
 public:
  static constexpr std::chrono::seconds kCallLimit{30};

  explicit NamespaceLoop(const std::string& name);
  ~NamespaceLoop();
  NamespaceLoop(const NamespaceLoop&) = delete;
  NamespaceLoop& operator=(const NamespaceLoop&) = delete;

  bool ok() const { return ok_; }
  asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs `f` on the loop and answers its result; a call that does not complete within
  // kCallLimit throws instead of hanging the test.
  template <class F>
  auto call(F f) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    asio::post(io_, [task] { (*task)(); });
    return settled(std::move(result));
  }
  template <class T>
  T coro(asio::awaitable<T> work) {
    return settled(asio::co_spawn(io_, std::move(work), asio::use_future));
  }

 private:
  template <class T>
  static T settled(std::future<T> f) {
    if (f.wait_for(kCallLimit) != std::future_status::ready) {
      // Unwinding here would free what the still-queued work points at; stop the run instead.
      std::fprintf(stderr, "a call on a test namespace's loop did not complete\n");
      std::abort();
    }
    return f.get();
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  bool ok_ = false;
};

}  // namespace qv::testing
