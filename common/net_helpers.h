// Network and text helpers of the request service: the loopback listening
// socket, reading one header out of an HTTP header block, splitting
// command-style text at blanks with quoted runs, substring tests against a
// list, and the character set a web page declares in its meta element.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

constexpr int kInvalidSocket = -1;

// A TCP socket bound to 127.0.0.1 at port and listening (backlog 5). When
// that port is taken and fallbackStart > 0, tries fallbackStart,
// fallbackStart + 1, ... (2,001 ports at most, never past 65535) and keeps
// the first that binds. Returns the socket and sets portBound, or
// kInvalidSocket when no port binds or listening fails. Only the loopback
// address is ever bound: the server must not be reachable from the network.
int OpenListenSocket(int port, int fallbackStart, int& portBound);

// The value of the header whose name (with its colon, e.g.
// "content-length:") starts a line of the block, compared without case;
// the rest of that line, trimmed. Empty when no line starts with it.
std::string GetHeaderValue(std::string_view headers, std::string_view name);

// Clears list and fills it with the blank-separated words of text; a run in
// double quotes is one word. Control characters become blanks, runs of
// blanks collapse, empty words are left out. Nothing when list is nullptr.
void SplitQuotedAnsi(std::string_view text, std::vector<std::string>* list);
void SplitQuoted(std::u16string_view text, std::vector<std::u16string>* list);

// True when text contains one of the (non-empty) strings, case-sensitive.
bool AnsiContainsAny(std::string_view text, const std::vector<std::string>& list);
bool ContainsAny(std::u16string_view text, const std::vector<std::u16string>& list);

// The charset of the first <meta http-equiv="content-type" content="...
// charset=..."> in the head, lower case; empty when there is none.
std::string GetMetaCharset(std::string_view html);

}  // namespace sorvane
