#pragma once
// How the process allocator holds the large buffers of served connections.

namespace qv::http {

// From now on, buffers from kOwnMappingBytes up are mapped on their own and go back to the
// system as soon as they are freed. Safe to call more than once.
void returnLargeBuffersWhenFreed();

}  // namespace qv::http
