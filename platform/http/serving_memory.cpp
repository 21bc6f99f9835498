#include "platform/http/serving_memory.hpp"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv::http {

namespace {

// glibc maps buffers from this size up on their own, but raises the bound to the size of
// each mapped buffer freed, up to 32 MiB: after one download, every connection's receive
// buffer and download chunks came from the heaps and stayed there after the load. A fixed
// bound keeps them mapped and returned.
constexpr int kOwnMappingBytes = 128 * 1024;

}  // namespace

void returnLargeBuffersWhenFreed() {
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
#endif
  });
}

}  // namespace qv::http
