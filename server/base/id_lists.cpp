#include "server/base/id_lists.h"

namespace sorvane {

bool FindIdPosition(const std::vector<uint32_t>& ids, uint32_t id, int& index) {
  if (id == 0) return false;
  int lo = 0;
  int hi = static_cast<int>(ids.size()) - 1;
  bool found = false;
  while (hi >= lo) {
    int mid = lo + (hi - lo) / 2;
    if (ids[static_cast<size_t>(mid)] < id) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      // Go on to the left so that the first of equal ids is found.
      if (ids[static_cast<size_t>(mid)] == id) found = true;
    }
  }
  index = lo;
  return found;
}

uint32_t SmallestFreeId(const std::vector<uint32_t>& ids) {
  if (ids.empty()) return 1;
  size_t count = ids.size();
  if (ids.back() == count) return static_cast<uint32_t>(count + 1);
  // With sorted unique positive ids, ids[i] >= i + 1 everywhere; the first
  // position where equality fails is the first gap.
  size_t lo = 0;
  size_t hi = count - 1;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (ids[mid] == mid + 1) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return static_cast<uint32_t>(lo + 1);
}

size_t DoubledCapacity(size_t capacity) {
  return capacity == 0 ? 4 : capacity * 2;
}

size_t DataListCapacity(size_t capacity) {
  if (capacity > 64) return capacity + capacity / 4;
  if (capacity > 8) return capacity + 16;
  return capacity + 4;
}

}  // namespace sorvane
