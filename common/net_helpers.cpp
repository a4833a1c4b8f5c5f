/*
 * Opens the request service's loopback listening socket and looks things up in text. Opening tries
 * the wanted port first, then walks a fallback range with a fresh socket per port, and at the end
 * asks the kernel which port was bound. The word splitter and the substring test are templates
 * behind thin char and char16_t wrappers, so a change to a template changes both variants. The
 * header and charset lookups scan from the front and return copies, so their results outlive the
 * input.
 */
#include "common/net_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <type_traits>

#include "common/string_functions.h"

namespace sorvane {

namespace {

constexpr int kFallbackPorts = 2001;

// The system's largest listen backlog: a burst of clients then waits in
// the queue instead of falling into connection retries.
int MaxBacklog() {
  // Read once, on the first call; a later change of the system limit is not seen until restart. An
  // unreadable file or a value of 0 gives SOMAXCONN.
  static const int backlog = [] {
    std::ifstream limit("/proc/sys/net/core/somaxconn");
    int value = 0;
    return limit >> value && value > 0 ? value : SOMAXCONN;
  }();
  return backlog;
}

// A TCP socket listening on 127.0.0.1 at port; -1 when it does not bind or
// listen. Both happen per port: two servers that bind the same port at the
// same moment (two users' sessions) meet at listen, and the later one goes
// on to the next port.
int BindLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Lets a restarted server take its port back from connections still in
  // TIME_WAIT; Linux never lets two listeners share the port.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, MaxBacklog()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Blanks and control characters set a flag instead of being copied, and the flag becomes one space
// when the next visible character comes. Leading blanks vanish because out is still empty,
// trailing ones because nothing follows: "\t a \n b " gives "a b".
template <typename Char>
std::basic_string<Char> CleanWord(std::basic_string_view<Char> word) {
  std::basic_string<Char> out;
  out.reserve(word.size());
  bool blank = false;
  for (Char c : word) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // UTF-8 letters would count as blanks.
    if (static_cast<std::make_unsigned_t<Char>>(c) <= ' ') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += Char(' ');
    blank = false;
    out += c;
  }
  return out;
}

// Quotes toggle a state and are dropped, so x"y z" gives the one word xy z, and an unclosed quote
// runs to the end of text. A tab outside quotes does not separate words; it stays in the word and
// CleanWord makes it a space.
template <typename Char>
void SplitQuotedImpl(std::basic_string_view<Char> text,
                     std::vector<std::basic_string<Char>>* list) {
  if (list == nullptr) return;
  list->clear();
  std::basic_string<Char> word;
  bool quoted = false;
  auto flush = [&] {
    auto clean = CleanWord<Char>(word);
    if (!clean.empty()) list->push_back(std::move(clean));
    word.clear();
  };
  for (Char c : text) {
    if (c == Char('"')) {
      quoted = !quoted;
    } else if (c == Char(' ') && !quoted) {
      flush();
    } else {
      word += c;
    }
  }
  flush();
}

template <typename Char>
bool ContainsAnyImpl(std::basic_string_view<Char> text,
                     const std::vector<std::basic_string<Char>>& list) {
  // An empty string is found in any text, so without the test one empty entry would match
  // everything.
  return std::any_of(list.begin(), list.end(), [&](const std::basic_string<Char>& s) {
    return !s.empty() && text.find(s) != std::basic_string_view<Char>::npos;
  });
}

}  // namespace

int OpenListenSocket(int port, int fallbackStart, int& portBound) {
  // Port 0 passes this test and lets the kernel pick a free port, so the number has to be read
  // back below.
  int fd = port >= 0 && port <= 65535 ? BindLoopback(port) : -1;
  if (fd < 0 && fallbackStart > 0) {
    // A start of 8000 ends at 10000, a start of 65000 at 65535.
    const int last = std::min(fallbackStart + kFallbackPorts - 1, 65535);
    for (int p = fallbackStart; p <= last && fd < 0; ++p) fd = BindLoopback(p);
  }
  if (fd < 0) return kInvalidSocket;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return kInvalidSocket;
  }
  portBound = ntohs(addr.sin_port);
  return fd;
}

// The first matching line wins. The name is compared as a plain prefix, so "content" without a
// colon would also match a content-length line.
std::string GetHeaderValue(std::string_view headers, std::string_view name) {
  if (name.empty()) return {};
  size_t pos = 0;
  while (pos < headers.size()) {
    const size_t eol = headers.find_first_of("\r\n", pos);
    const std::string_view line =
        headers.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    if (line.size() >= name.size() && EqualsNoCase(line.substr(0, name.size()), name)) {
      return std::string(TrimView(line.substr(name.size())));
    }
    if (eol == std::string_view::npos) break;
    pos = eol + 1;
  }
  return {};
}

void SplitQuotedAnsi(std::string_view text, std::vector<std::string>* list) {
  SplitQuotedImpl<char>(text, list);
}

void SplitQuoted(std::u16string_view text, std::vector<std::u16string>* list) {
  SplitQuotedImpl<char16_t>(text, list);
}

bool AnsiContainsAny(std::string_view text, const std::vector<std::string>& list) {
  return ContainsAnyImpl<char>(text, list);
}

bool ContainsAny(std::u16string_view text, const std::vector<std::u16string>& list) {
  return ContainsAnyImpl<char16_t>(text, list);
}

std::string GetMetaCharset(std::string_view html) {
  std::string text(html);
  for (char& c : text) c = AsciiLower(c);
  const size_t headEnd = text.find("</head");
  // A meta element after the head is not considered; a page without the closing tag is searched
  // whole.
  if (headEnd != std::string::npos) text.resize(headEnd);
  const std::string_view view(text);
  size_t pos = 0;
  while ((pos = view.find("<meta", pos)) != std::string_view::npos) {
    std::string tagName;
    std::vector<std::string> names, values;
    int64_t after = 0;
    const std::string_view tag = view.substr(pos);
    size_t next = pos + 5;
    if (ParseTagAttributes(tag, tagName, names, after, values) == 0) {
      if (after > 1) next = pos + static_cast<size_t>(after) - 1;
      std::string_view equiv, content;
      bool hasEquiv = false, hasContent = false;
      for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (names[i] == "http-equiv" && !hasEquiv) {
          equiv = values[i];
          hasEquiv = true;
        } else if (names[i] == "content" && !hasContent) {
          content = values[i];
          hasContent = true;
        }
      }
      if (hasEquiv && hasContent && equiv == "content-type") {
        // For "text/html; charset=utf-8" cs is 11, the search for the equals sign starts at 18,
        // past the seven letters, and what follows it is "utf-8".
        const size_t cs = content.find("charset");
        const size_t eq = cs == std::string_view::npos ? cs : content.find('=', cs + 7);
        if (eq != std::string_view::npos) return std::string(TrimView(content.substr(eq + 1)));
      }
    }
    pos = std::max(next, pos + 1);
  }
  return {};
}

}  // namespace sorvane
