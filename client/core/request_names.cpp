/*
 * Looks up a request's name by id; an id outside the table gives an empty one.
 */
#include "client/core/request_names.h"

namespace sorvane::client {

std::string_view RequestName(TRequestId id) {
  const auto index = static_cast<size_t>(id);
  return index < RequestNames.size() ? RequestNames[index] : std::string_view();
}

}  // namespace sorvane::client
