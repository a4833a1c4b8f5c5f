/*
 * Drives the namespace handler through a fake browser session that remembers what was registered.
 * Serve answers from the self-check or from a client's content sources, and bytes pushed into the
 * sink from Download end up in the page cache. The cases share the session and do not unregister
 * the handler, so the self-check case, which expects none at first, has to run before the others.
 */
#include "client/protocol/pass_through.h"

#include <gtest/gtest.h>

#include "client/protocol/client_protocol.h"
#include "client/protocol/protocol_interface.h"
#include "support/layer_fixture.h"

namespace sorvane::protocol {
namespace {

using platform::browser::TInterceptedRequest;

// Takes the browser's place and keeps the last handler registered, so the tests can call it as the
// browser would. Unregistering drops the handler whichever one is named.
class TFakeSession : public platform::browser::TInternetSession {
 public:
  void RegisterNameSpace(std::shared_ptr<platform::browser::TNamespaceHandler> h) override {
    handler = std::move(h);
  }
  void UnregisterNameSpace(const std::shared_ptr<platform::browser::TNamespaceHandler>&) override {
    handler.reset();
  }
  std::shared_ptr<platform::browser::TNamespaceHandler> handler;
};

TFakeSession session;

TEST(PassThrough, SelfCheckIsAnsweredWithoutANetwork) {
  EXPECT_EQ(qdapp::CheckAPP(), 0);  // no wrapper yet: no answer
  RegisterNamespaceHandlersWith(&session);
  ASSERT_TRUE(session.handler);
  EXPECT_EQ(qdapp::CheckAPP(), 1);
  TInterceptedRequest request{WideToUtf8(kSelfCheckUrl), "GET", "", "", "Document"};
  auto answer = session.handler->Serve(request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, kSelfCheckAnswer);
}

TEST(PassThrough, ResponsesLandInTheCacheInTheHandlersOrder) {
  RegisterNamespaceHandlersWith(&session);
  TInterceptedRequest request{"http://pt.test/style.css", "GET", "Referer: http://pt.test/\r\n", "",
                              "Stylesheet"};
  auto sink = session.handler->Download(request, request.url);
  ASSERT_TRUE(sink);
  // The announced length of 12 matches the chunk sent below, and the lookup waits until End has
  // closed the sink.
  sink->Headers(200, "Content-Type: text/css\r\nContent-Length: 12\r\n");
  sink->Mime("text/css");
  sink->Progress(12, 12);
  sink->Data("body{margin:");
  sink->End();
  TEntryData data = FindCacheEntryData(u"http://pt.test/style.css", u"", "", 100);
  ASSERT_EQ(data.found, 1);
  EXPECT_EQ(data.data, "body{margin:");
  EXPECT_EQ(data.mime, "text/css");
  // The list is shared state, so it is read under its lock, in shared mode because nothing is
  // changed.
  std::shared_lock<std::shared_mutex> guard(URLListsLock());
  EXPECT_EQ(URLList().count(u"http://pt.test/style.css"), 1u);
}

TEST(PassThrough, ClientsServeStoredContentAndTakenRequestsAreNotCached) {
  RegisterNamespaceHandlersWith(&session);
  TClientProtocolFactory http;
  TClientFuncs funcs{};
  funcs.Size = sizeof funcs;
  funcs.Http = &http;
  int32_t cookie = qdapp::ClientOnEx(&funcs);
  EXPECT_TRUE(session.handler->ServesRequests());
  TContentSources sources;
  sources.is_content = [] { return true; };
  // nullopt means the source has nothing for the address, which Serve passes on as an empty
  // answer.
  sources.item_data = [](const TContentQuery& query) -> std::optional<TStoredContent> {
    if (query.url != u"http://stored.test/page.html") return std::nullopt;
    return TStoredContent{"text/html", "<html>from the base</html>"};
  };
  SetContentSources(sources);
  auto served = session.handler->Serve({"http://stored.test/page.html", "GET", "", "", "Document"});
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, "<html>from the base</html>");
  EXPECT_FALSE(session.handler->Serve({"http://stored.test/other", "GET", "", "", "Document"}));
  // https needs an https factory.
  EXPECT_FALSE(
      session.handler->Serve({"https://stored.test/page.html", "GET", "", "", "Document"}));
  // The batch loader importing from disk aborts what it declines.
  SetLoaderHost(true, true);
  auto aborted =
      session.handler->Serve({"http://stored.test/page.html", "GET", "", "", "Document"});
  // An abort is an answer with its flag set, unlike the empty result of a plain decline, and it
  // now meets the address that was served above.
  ASSERT_TRUE(aborted);
  EXPECT_TRUE(aborted->abort);
  // Loader mode, sources and client would outlast this case if they were not undone here.
  SetLoaderHost(false, false);
  SetContentSources({});
  qdapp::ClientOff(cookie);
  EXPECT_FALSE(session.handler->ServesRequests());
}

}  // namespace
}  // namespace sorvane::protocol
