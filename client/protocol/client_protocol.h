// The browser-side library's own protocol objects: for every http and https
// request of the process the layer asks one of them whether it serves the
// request itself. It does for the layer's self-check page, for pages
// prepared for printing, and for stored content that a browser window of
// the process shows; everything else goes to the network and the cache.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "client/protocol/qdapp_object.h"

namespace sorvane::protocol {

// Class ids of the two factories.
inline constexpr char kClientHttpClassId[] = "{E15AAEF0-FF21-4420-BB68-FFCF5CE69005}";
inline constexpr char kClientHttpsClassId[] = "{A047782B-0120-468E-9821-FC5191C538AF}";

// What a browser window of the process answers for an address it shows
// from the base.
struct TStoredContent {
  std::string mime;
  std::string body;
};
struct TContentQuery {
  std::u16string url;
  std::u16string protocol, host, path;
  std::u16string referer;
};
// The process's sources; the browser list installs them. Empty functions:
// nothing to serve.
struct TContentSources {
  std::function<bool()> is_content;  // some window shows stored content
  std::function<std::optional<TStoredContent>(const TContentQuery&)> item_data;
  std::function<std::optional<TStoredContent>(const std::u16string& url)> print_data;
};
void SetContentSources(TContentSources sources);
// Set once the print form was created in the process; never cleared.
void SetPrintFormCreated();
bool PrintFormCreated();
// The host is the batch launcher; importing from disk makes declined
// requests abort.
void SetLoaderHost(bool loader, bool importing_from_disk);

class TClientProtocol : public IQDAPP {
 public:
  int32_t Start(const TQDAPPRequest& request, uint32_t& answer_flags) override;
  bool Read(TQDAPPAnswer& answer) override;

 private:
  bool serving_ = false;
  TQDAPPAnswer answer_;
};

class TClientProtocolFactory : public TQDAPPFactory {
 public:
  std::unique_ptr<IQDAPP> CreateInstance() override;
};

}  // namespace sorvane::protocol
