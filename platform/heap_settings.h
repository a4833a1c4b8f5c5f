// Process-wide settings of the C heap, made once at a program's start.
#pragma once

namespace sorvane::platform {

// Keeps freed memory with the process (up to 64 MB above the heap's top)
// and serves blocks up to 16 MB from the heap instead of fresh mappings.
// The server builds and drops reply trees of tens of megabytes, and a host
// browser builds a save's request of the page's files; giving those pages
// back after each request and faulting them in again at the next costs more
// than the work itself. Call before any thread starts.
void KeepFreedMemory();

}  // namespace sorvane::platform
