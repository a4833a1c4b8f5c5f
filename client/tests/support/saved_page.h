// A page with one picture saved into a folder of the real zqserv, through
// the request a browser's save sends. Header-only: test programs of other
// folders use it too.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/core/srv_conn.h"
#include "common/base64.h"
#include "common/json_data.h"

namespace sorvane::client::testing {

// A one-pixel PNG, in Base64.
inline constexpr char kDotPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5E"
    "rkJggg==";

// The page shows its title and text and the picture "dot.png" beside it.
// Use with ASSERT_NO_FATAL_FAILURE.
inline void SavePageWithPicture(TSrvConn& srv, int32_t cat, const std::string& title,
                                const std::string& url, const std::string& text, int mark) {
  const std::string html = "<html><head><title>" + title + "</title></head><body><h1>" + title +
                           "</h1><p>" + text + "</p><img src=\"dot.png\"></body></html>";
  const std::string json =
      "{\"catId\":" + std::to_string(cat) +
      ",\"itemData\":{\"itemType\":0,\"content\":{\"main\":{\"url\":\"" + url +
      "\",\"mime\":\"text/html\",\"chset\":\"utf-8\",\"data\":\"data:text/html;base64," +
      Base64Encode(html) + "\"},\"files\":[{\"url\":\"" + url.substr(0, url.rfind('/')) +
      "/dot.png\",\"mime\":\"image/png\",\"data\":\"data:image/png;base64," + kDotPng +
      "\"}]},\"metaData\":{\"url\":\"" + url + "\",\"title\":\"" + title +
      "\",\"iconMark\":" + std::to_string(mark) + "},\"citationData\":{}}}";
  std::string result;
  std::unique_ptr<TJSONData> data;
  srv.SendRequest(TRequestId::savepage, ParseJSON(json), result, data);
  ASSERT_EQ(result, "ok") << title;
}

}  // namespace sorvane::client::testing
