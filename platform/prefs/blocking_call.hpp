#pragma once
// Older name of qv::onPool, kept for the code that uses it.

#include "platform/async/app_loop.hpp"

namespace qv {

template <class F>
auto callOnPool(asio::thread_pool& pool, F fn) {
  return onPool(pool, std::move(fn));
}

template <class F>
auto callOnPool(F fn) {
  return onPool(blockingPool(), std::move(fn));
}

}  // namespace qv
