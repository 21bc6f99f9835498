#pragma once
// Test identities (self-signed RSA certificates made on the fly, shared by every module whose
// tests speak TLS) and a runner that drives an io_context until one coroutine ends.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/http/tls_context.hpp"

namespace qv::http::testing {

struct TestIdentity {
  TlsIdentity pem;     // PEM texts (key in PKCS #1)
  TlsIdentity bodies;  // base64 DER bodies without armour, as stored
  CertificateDer der;
  std::string fingerprint;
};

TestIdentity makeIdentity(const std::string& commonName);
const TestIdentity& serverIdentity();
const TestIdentity& clientIdentity();

// Runs `io` until `task` completes and answers its result (or rethrows its error). Fails
// when the task does not end within `guard`.
template <class T>
T runTask(boost::asio::io_context& io, boost::asio::awaitable<T> task,
          std::chrono::seconds guard = std::chrono::seconds(120)) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  // Through an optional: results need not be default-constructible.
  auto wrapped = [](boost::asio::awaitable<T> t) -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(t);
  };
  boost::asio::co_spawn(io, wrapped(std::move(task)),
                        [&](std::exception_ptr e, std::optional<T> value) {
                          error = e;
                          if (!e) result = std::move(value);
                          done = true;
                        });
  const auto end = std::chrono::steady_clock::now() + guard;
  io.restart();
  while (!done) {
    io.run_one_for(std::chrono::milliseconds(50));
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("test task hung");
  }
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline void runTask(boost::asio::io_context& io, boost::asio::awaitable<void> task,
                    std::chrono::seconds guard = std::chrono::seconds(120)) {
  auto asValue = [](boost::asio::awaitable<void> t) -> boost::asio::awaitable<int> {
    co_await std::move(t);
    co_return 0;
  };
  runTask(io, asValue(std::move(task)), guard);
}

// Runs ready handlers for a while (lets server-side coroutines settle).
inline void settle(boost::asio::io_context& io, std::chrono::milliseconds time) {
  io.restart();
  io.run_for(time);
}

}  // namespace qv::http::testing
