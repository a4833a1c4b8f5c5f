// The help topics: each context the windows ask for has its page in Docs/
// (the folder the server serves under qdzq://show/doc/), and a context
// without a topic opens the contents.
#include "client/core/help_topics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/string_functions.h"

namespace sorvane::client {
namespace {

std::string DocsFile(const std::u16string& url) {
  const std::u16string prefix = u"qdzq://show/doc/";
  EXPECT_EQ(url.substr(0, prefix.size()), prefix) << WideToUtf8(url);
  return std::string(SORVANE_SOURCE_DIR) + "/Docs/" + WideToUtf8(url.substr(prefix.size()));
}

TEST(HelpTopics, EveryContextTheWindowsAskForHasItsPage) {
  struct Case {
    int32_t context;
    const char16_t* url;
  };
  for (const Case& c : {
           Case{kHelpWelcome, u"qdzq://show/doc/welcome.html"},
           Case{kHelpOptGeneral, u"qdzq://show/doc/optgeneral.html"},
           Case{kHelpOptIntegration, u"qdzq://show/doc/optintegration.html"},
           Case{kHelpOptSave, u"qdzq://show/doc/optsave.html"},
           Case{kHelpOptAutoSave, u"qdzq://show/doc/optautosave.html"},
           Case{kHelpOptInterface, u"qdzq://show/doc/optinterface.html"},
           Case{kHelpOptPlugins, u"qdzq://show/doc/optplugins.html"},
           Case{kHelpOptPageIcons, u"qdzq://show/doc/optpageicons.html"},
           Case{kHelpOptCitStyles, u"qdzq://show/doc/optcitstyles.html"},
       }) {
    EXPECT_FALSE(HelpTopic(c.context).empty()) << c.context;
    EXPECT_EQ(HelpTopicURL(c.context), c.url) << c.context;
    EXPECT_TRUE(std::filesystem::is_regular_file(DocsFile(c.url))) << WideToUtf8(c.url);
  }
}

TEST(HelpTopics, AContextWithoutATopicOpensTheContents) {
  for (const int32_t context : {0, 5, 1011, -10, 99999}) {
    EXPECT_TRUE(HelpTopic(context).empty()) << context;
    EXPECT_EQ(HelpTopicURL(context), u"qdzq://show/doc/index.html") << context;
  }
  EXPECT_EQ(HelpContentsURL(), u"qdzq://show/doc/index.html");
  EXPECT_TRUE(std::filesystem::is_regular_file(DocsFile(HelpContentsURL())));
}

// Without a connection, or one without a browser, nothing opens and
// nothing fails.
TEST(HelpTopics, NoBrowserNoHelp) {
  EXPECT_FALSE(ShowHelpContext(nullptr, kHelpOptGeneral));
  EXPECT_FALSE(ShowHelpContents(nullptr));
}

}  // namespace
}  // namespace sorvane::client
