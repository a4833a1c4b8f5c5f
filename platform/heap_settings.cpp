/*
 * Sets two mallopt thresholds, which also turns off glibc's dynamic threshold adjustment.
 */
#include "platform/heap_settings.h"

#include <malloc.h>

namespace sorvane::platform {

void KeepFreedMemory() {
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
}

}  // namespace sorvane::platform
