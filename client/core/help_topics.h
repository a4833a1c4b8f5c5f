// The help pages of the library: one page of Docs/ for each help context a
// window asks for, served under the own scheme, and where they open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::client {

class TConn;

// The help contexts the windows ask for.
inline constexpr int32_t kHelpWelcome = 10;
inline constexpr int32_t kHelpOptGeneral = 1010;
inline constexpr int32_t kHelpOptIntegration = 1015;
inline constexpr int32_t kHelpOptSave = 1020;
inline constexpr int32_t kHelpOptAutoSave = 1022;
inline constexpr int32_t kHelpOptInterface = 1025;
inline constexpr int32_t kHelpOptPlugins = 1035;
inline constexpr int32_t kHelpOptPageIcons = 1040;
inline constexpr int32_t kHelpOptCitStyles = 1045;

// The topic's name ("OptGeneral"); empty for a context without a topic.
std::u16string_view HelpTopic(int32_t context);
// The address of the help contents, and of a context's topic (its name in
// lower case, as the server's documents are named; the contents for a
// context without a topic).
std::u16string HelpContentsURL();
std::u16string HelpTopicURL(int32_t context);

// Opens the topic of the context in a new tab of the connection's browser,
// so the page the user was on stays; true when a browser took it.
bool ShowHelpContext(TConn* conn, int32_t context);
// The same for the help contents.
bool ShowHelpContents(TConn* conn);

}  // namespace sorvane::client
