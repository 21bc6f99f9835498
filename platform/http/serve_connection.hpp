#pragma once
// One server connection without the listener: reads requests from a stream, runs the router
// and writes the replies, keeping the connection alive between requests. The Server runs it
// on TLS streams; tests and the fuzz target run it on plain or in-memory streams.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/request.hpp"
#include "platform/http/router.hpp"
#include "platform/http/transport.hpp"

namespace qv::http {

namespace detail {
// `idleLimit`: how long a kept-alive connection may wait for (the whole head of) a request,
// and the longest gap between bytes while a handler waits for its request body.
asio::awaitable<void> serveTransport(Transport& transport, const Router& router,
                                     ConnectionInfo info,
                                     std::optional<std::chrono::milliseconds> idleLimit = {});
}  // namespace detail

// Serves requests on `stream` (an Asio stream: TLS after its handshake, TCP, in-memory) until
// the client closes, asks to close, sends something unreadable, or the stream fails. Any
// idle limit is the caller's (close the stream to end it).
template <class Stream>
asio::awaitable<void> serveConnection(Stream& stream, const Router& router, ConnectionInfo info) {
  detail::StreamTransport<Stream> transport(stream);
  co_await detail::serveTransport(transport, router, std::move(info));
}

// Feeds `input` as the whole byte stream of one connection and answers every byte the server
// wrote back, running handlers on a private io_context until all is done. For fuzzing and for
// tests of handlers without TLS.
std::string serveRawBytes(std::string_view input, const Router& router,
                          const ConnectionInfo& info = {});

}  // namespace qv::http
