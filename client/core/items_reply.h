// The reply of "getitems" read straight from its text into one record per
// item, without a tree of the whole reply: for a folder of many items the
// text, a tree of it and the mirror's items would otherwise all be held at
// once, and the tree would be built only to be copied and thrown away.
// Each value reads as the reply's tree gives it (TItemFields::FromJSON):
// the plain forms the server writes are read in place, any other form of a
// value (an escape, a number not in plain digits, a value of another kind)
// goes on its own through the JSON parser.
#pragma once

#include <functional>
#include <string_view>

#include "client/core/client_model.h"

namespace sorvane::client {

// Reads {"result": ..., "data": {"items": [...]}} in any order of the
// members: true when the result is "ok" and data holds the items (an array,
// or an object whose members are the items); each item that is an object
// goes to take, in the reply's order, as soon as it is read (only ever in
// a reply that reads true); a long array is read in parts on several
// threads, and take is called on the caller's thread only. Where the reply
// or its data names a member twice, the first one counts.
bool ReadItemsReply(std::string_view text, const std::function<void(TItemFields&)>& take);

}  // namespace sorvane::client
