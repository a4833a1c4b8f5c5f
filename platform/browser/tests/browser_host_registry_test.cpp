// The host's registry of what the library offers, and what a scheme reply
// asks of the engine; no browser needed.
#include "platform/browser/browser_host_registry.h"

#include <gtest/gtest.h>

#include "platform/browser/scheme_router.h"

namespace sorvane::platform::browser {
namespace {

// Checks the registry's two tables, class factories and scheme handlers, by registering entries
// and reading them back, then runs sample replies through ActionOf. Each registry case builds its
// own registry, so nothing carries over between cases. The handler below serves as a non-null
// pointer to register and compare.
class TNullHandler : public TSchemeHandler {
 public:
  TSchemeReply Handle(const TSchemeRequest&) override { return {}; }
};

TClassFactory Factory(const std::string& clsid, std::u16string description) {
  TClassFactory factory;
  factory.clsid = clsid;
  factory.description = std::move(description);
  return factory;
}

TEST(BrowserHostRegistry, KeepsOneFactoryPerClassIdInFirstOrder) {
  TBrowserHostRegistry registry("zqweb", {"qdzq"});
  EXPECT_EQ(registry.HostName(), "zqweb");
  registry.RegisterClassFactory(Factory("{0000000A-0000-0000-0000-000000000000}", u"band"));
  registry.RegisterClassFactory(Factory("{0000000B-0000-0000-0000-000000000000}", u"bar"));
  // The first id again, with a lower-case a: the new factory takes over the old one's place, so
  // the list stays at two and "band 2" still comes before "bar".
  registry.RegisterClassFactory(Factory("{0000000a-0000-0000-0000-000000000000}", u"band 2"));

  const auto all = registry.Factories();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->description, u"band 2");
  EXPECT_EQ(all[1]->description, u"bar");
  ASSERT_NE(registry.Factory("{0000000b-0000-0000-0000-000000000000}"), nullptr);
  EXPECT_EQ(registry.Factory("{0000000C-0000-0000-0000-000000000000}"), nullptr);
}

TEST(BrowserHostRegistry, TakesHandlersForDeclaredSchemesOnly) {
  TBrowserHostRegistry registry("zqweb", {"qdzq"});
  const auto handler = std::make_shared<TNullHandler>();
  EXPECT_FALSE(registry.RegisterSchemeHandler("http", handler));
  EXPECT_FALSE(registry.RegisterSchemeHandler("qdzq", nullptr));
  // Scheme names match in any letter case: QDZQ is accepted for the declared qdzq and found under
  // the lower-case name.
  EXPECT_TRUE(registry.RegisterSchemeHandler("QDZQ", handler));
  EXPECT_EQ(registry.SchemeHandler("qdzq"), handler);
  EXPECT_EQ(registry.SchemeHandler("http"), nullptr);

  // The handler is still registered, so with this factory UnregisterAll has both tables to empty.
  registry.RegisterClassFactory(Factory("{0000000A-0000-0000-0000-000000000000}", u"band"));
  registry.UnregisterAll();
  EXPECT_EQ(registry.SchemeHandler("qdzq"), nullptr);
  EXPECT_TRUE(registry.Factories().empty());
}

TEST(SchemeAction, FollowsTheReply) {
  struct Case {
    TSchemeReply reply;
    TSchemeAction action;
  };
  // The fields are mime, body, redirect and failed. Failure outranks the rest: the last row has
  // all of them set and gives Fail.
  const Case cases[] = {
      {{"text/html", "<p>", "", false}, TSchemeAction::Reply},
      {{"", "bytes", "", false}, TSchemeAction::Reply},      // the router names a type
      {{"text/html", "", "", false}, TSchemeAction::Reply},  // an empty page
      {{"", "", "", false}, TSchemeAction::NotFound},
      {{"", "", "http://127.0.0.1/", false}, TSchemeAction::Redirect},
      {{"text/html", "<p>", "http://127.0.0.1/", true}, TSchemeAction::Fail},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionOf(c.reply), c.action) << c.reply.body;
}

}  // namespace
}  // namespace sorvane::platform::browser
