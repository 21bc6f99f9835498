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
// A heap hands its free top back to the system only beyond this much. At glibc's default
// (128 KiB, fixed once the mapping bound is set) the loop's heap gave pages back and took
// them again at nearly every request, and each return flushed the TLBs of every core running
// one of the process's threads. The bound holds per heap (one per thread that allocates).
constexpr int kHeapKeepBytes = 2 * 1024 * 1024;

}  // namespace

void returnLargeBuffersWhenFreed() {
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    ::mallopt(M_TRIM_THRESHOLD, kHeapKeepBytes);
#endif
  });
}

}  // namespace qv::http
