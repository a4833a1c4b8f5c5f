// The auto-save black list: address masks whose pages are never saved
// automatically. The server keeps the list; each process caches it once
// and reads it again when a change notification says another list was
// stored. The mask matcher also serves the Save dialog's address filter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::client {

class TSrvConn;

// False when the address matches a mask of the black list. Reads the list
// from the server first when this process has not read it yet. A list the
// server did not give stays unread: the address is refused this time and
// the list asked for again on the next call. Safe from any thread.
bool IsAutoSaveAllowed(std::u16string_view Url, TSrvConn& ZQSrv);

// True when the address matches one of the masks, tried in order.
bool UrlInMaskList(std::u16string_view Url, const std::vector<std::u16string>& List);

// The mask test, exact and case-sensitive. An empty mask or address never
// matches. A leading "^" anchors the mask at the address's start, a
// trailing "$" at its end; "*" stands for any run of characters (leading
// and trailing ones cancel the anchor on their side), and "[...]" for one
// character of a class of characters and "x-y" ranges. With the end anchor
// the part after the last "*" is compared backwards from the address's
// end, wherever the earlier parts were found.
bool UrlMatchesMask(std::u16string_view Url, std::u16string_view Mask);

// Whether this process holds the list (the server gave it).
bool ASBlackListRead();

// Reads the list from the server unless this process has it already.
void LoadASBlackList(TSrvConn& ZQSrv);

// Reads the list from the server again, replacing the cached one: the
// change receiver calls it when a client stored a new list.
void ReloadASBlackList(TSrvConn& ZQSrv);

// The cached masks in order (read first when needed), for the options page;
// none when the server did not give the list.
std::optional<std::vector<std::u16string>> ASBlackListMasks(TSrvConn& ZQSrv);

// Stores the masks in order as the server's new list; nothing comes back.
// The cache of every process, this one included, takes it from the change
// notification that follows.
void SaveASBlackList(TSrvConn& ZQSrv, const std::vector<std::u16string>& Masks);

}  // namespace sorvane::client
