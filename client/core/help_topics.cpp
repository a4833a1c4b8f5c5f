/*
 * Turns a help context number into a page address under one prefix and opens it in a new tab of
 * the connection's browser. HelpTopic finds the name, HelpTopicURL builds the address from it, and
 * OpenInNewTab does the navigation for both Show functions.
 */
#include "client/core/help_topics.h"

#include <array>
#include <utility>

#include "client/core/conn.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/browser/browser_tab.h"

namespace sorvane::client {
namespace {

constexpr std::u16string_view kDocPrefix = u"qdzq://show/doc/";

// The topics of Docs/: the start page's and those of the options pages.
constexpr std::array<std::pair<int32_t, std::u16string_view>, 9> kTopics{{
    {kHelpWelcome, u"Welcome"},
    {kHelpOptGeneral, u"OptGeneral"},
    {kHelpOptIntegration, u"OptIntegration"},
    {kHelpOptSave, u"OptSave"},
    {kHelpOptAutoSave, u"OptAutoSave"},
    {kHelpOptInterface, u"OptInterface"},
    {kHelpOptPlugins, u"OptPlugins"},
    {kHelpOptPageIcons, u"OptPageIcons"},
    {kHelpOptCitStyles, u"OptCitStyles"},
}};

// A missing connection, browser part or browser gives false, and an exception is logged and also
// becomes false, so callers need only test the result. True means that Navigate returned, not that
// the page has loaded.
bool OpenInNewTab(TConn* conn, const std::u16string& url) {
  try {
    if (!conn || !conn->ConnIE) return false;
    const TBrowserRef& ie = conn->ConnIE->ie();
    if (!ie) return false;
    ie->Navigate(url, platform::browser::kNavOpenInNewTab, true);
    return true;
  } catch (...) {
    LogException("e091");
    return false;
  }
}

}  // namespace

std::u16string_view HelpTopic(int32_t context) {
  for (const auto& [number, topic] : kTopics)
    if (number == context) return topic;
  return {};
}

std::u16string HelpContentsURL() {
  return std::u16string(kDocPrefix) + u"index.html";
}

std::u16string HelpTopicURL(int32_t context) {
  const std::u16string_view topic = HelpTopic(context);
  if (topic.empty()) return HelpContentsURL();
  // The server looks the documents up in lower case.
  return std::u16string(kDocPrefix) + AsciiLower(topic) + u".html";
}

bool ShowHelpContext(TConn* conn, int32_t context) {
  return OpenInNewTab(conn, HelpTopicURL(context));
}

bool ShowHelpContents(TConn* conn) {
  return OpenInNewTab(conn, HelpContentsURL());
}

}  // namespace sorvane::client
