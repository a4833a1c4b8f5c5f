// A temporary HOME and the protocol layer running in it, shared by the cases
// of one test program (the layer's folders are process-wide).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/protocol/page_cache.h"
#include "client/protocol/protocol_clients.h"
#include "client/protocol/request_state.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::protocol::testing {

class LayerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home = std::make_unique<platform::testing::TempHome>();
    StartLayer(false);
    TClientFuncs funcs{};
    funcs.Size = sizeof funcs;
    funcs.flags = QDAPP_FLAG_CACHING;
    cookie = RegisterClient(funcs);
  }
  void TearDown() override {
    UnregisterClient(cookie);
    StopLayer();
    home.reset();
  }
  std::unique_ptr<platform::testing::TempHome> home;
  int32_t cookie = 0;
};

inline LayerEnvironment* const layer_environment =
    static_cast<LayerEnvironment*>(::testing::AddGlobalTestEnvironment(new LayerEnvironment));

// One finished download through the request state, as the handler feeds it.
struct TDownload {
  std::u16string url;
  std::string body;
  std::u16string mime = u"text/html";
  std::u16string request_headers;
  std::string method = "GET";
  std::string post;
  std::u16string redirect_to;
  uint32_t announced = 0;  // 0: the body's length
  bool ended = true;       // the body ended with an empty read
  int status = 200;
  std::u16string response_headers;
};

inline bool RunDownload(const TDownload& d, int32_t id = 1) {
  TPrtData pd(id);
  pd.Start(d.url, d.request_headers, d.method, d.post);
  pd.StartCaching();
  pd.StartReports();
  pd.ResponseHeaders(d.status, d.response_headers);
  if (d.status == 206) pd.ReportProgress(bsAcceptRanges, u"");
  if (!d.redirect_to.empty()) pd.ReportProgress(bsRedirecting, d.redirect_to);
  pd.ReportProgress(bsMimeTypeAvailable, d.mime);
  uint32_t total = d.announced ? d.announced : static_cast<uint32_t>(d.body.size());
  pd.ReportData(static_cast<uint32_t>(d.body.size()), total);
  for (size_t at = 0; at < d.body.size(); at += 5000) {
    std::string chunk = d.body.substr(at, 5000);
    pd.SaveData(chunk.data(), chunk.size());
  }
  pd.WasNullRead = d.ended;
  pd.SaveAll();
  return true;
}

inline std::u16string W(const std::string& text) {
  return Utf8ToWide(text);
}

}  // namespace sorvane::protocol::testing
