#pragma once
// The bytes of one file pulled piece by piece, whichever side they come from: a local file
// being uploaded, a peer's reply or this device's file being downloaded.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <span>

namespace qv {

// Pulls the next bytes into `into`; 0 at the end.
using ByteReader =
    std::function<boost::asio::awaitable<std::size_t>(std::span<unsigned char> into)>;

}  // namespace qv
