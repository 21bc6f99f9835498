#pragma once
// How the process allocator holds the large buffers of served connections.

namespace qv::http {

// From now on, buffers from kOwnMappingBytes up are mapped on their own and go back to the
// system as soon as they are freed, and each heap keeps at most kHeapKeepBytes of free pages
// at its top. Safe to call more than once.
void returnLargeBuffersWhenFreed();

}  // namespace qv::http
