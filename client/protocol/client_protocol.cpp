/*
 * Decides for a request whether this process answers it itself and hands over the stored bytes if
 * so. Start asks the installed content sources, keeps the result in answer_ and reports the
 * decision through answer_flags; Read then passes on a copy of answer_, so it has content only
 * after a Start that found some. The sources sit behind a mutex and the mode switches are atomics,
 * shared by all protocol objects of the process.
 */
#include "client/protocol/client_protocol.h"

#include <atomic>
#include <mutex>

#include "client/protocol/protocol_interface.h"
#include "common/logger.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::protocol {

namespace {

struct TSources {
  std::mutex lock;
  TContentSources sources;
};

TSources& Sources() {
  static TSources* sources = new TSources;
  return *sources;
}

std::atomic<bool> print_form_created{false};
std::atomic<bool> loader_host{false};
std::atomic<bool> importing_from_disk{false};
std::atomic<bool> layer_in_use{false};

// Returns a copy so that the callbacks run without the lock held; one that called
// SetContentSources under the lock would deadlock.
TContentSources CurrentSources() {
  std::lock_guard<std::mutex> guard(Sources().lock);
  return Sources().sources;
}

std::u16string Referer(const TQDAPPRequest& request) {
  // Only the search uses the lowered text; the value is cut from the original headers, so its case
  // survives.
  std::u16string lower = AsciiLower(request.headers);
  size_t at = lower.find(u"referer:");
  if (at == std::u16string::npos) return request.url;
  size_t start = at + 8;
  while (start < request.headers.size() && request.headers[start] == u' ') ++start;
  size_t end = request.headers.find_first_of(u"\r\n", start);
  std::u16string value =
      request.headers.substr(start, end == std::u16string::npos ? end : end - start);
  return value.empty() ? request.url : value;
}

}  // namespace

void SetContentSources(TContentSources sources) {
  std::lock_guard<std::mutex> guard(Sources().lock);
  Sources().sources = std::move(sources);
}

void SetPrintFormCreated() {
  print_form_created = true;
}

bool PrintFormCreated() {
  return print_form_created;
}

void SetLoaderHost(bool loader, bool importing) {
  loader_host = loader;
  importing_from_disk = importing;
}

int32_t TClientProtocol::Start(const TQDAPPRequest& request, uint32_t& answer_flags) {
  answer_flags = 0;
  try {
    LogText(u"app.Start");
    layer_in_use = true;
    TContentQuery query;
    query.url = request.url;
    SplitUrl(request.url, query.protocol, query.host, query.path);
    TContentSources sources = CurrentSources();
    std::optional<TStoredContent> content;
    if (request.url == kSelfCheckUrl) {
      content = TStoredContent{"text/html; charset=UTF-8", kSelfCheckAnswer};
      serving_ = true;
    } else if (print_form_created) {
      // Once printing began, nothing of this process goes to the network.
      serving_ = true;
      const std::u16string host = AsciiLower(query.host);
      // The size test keeps host.size() - 5 from wrapping below zero on short hosts.
      if (sources.print_data && host.rfind(u"cit.", 0) == 0 && host.size() >= 5 &&
          host.compare(host.size() - 5, 5, u".qdzq") == 0) {
        content = sources.print_data(request.url);
      }
      // Without print data the stored content is tried; if that fails too, the request still
      // counts as served, with an empty body.
      if (!content && sources.is_content && sources.is_content() && sources.item_data) {
        query.referer = Referer(request);
        content = sources.item_data(query);
      }
    } else if (!loader_host && sources.is_content && sources.is_content() && sources.item_data) {
      query.referer = Referer(request);
      content = sources.item_data(query);
      // Outside printing, a request without stored content is declined and may go on to the
      // network.
      serving_ = content.has_value();
    }
    if (serving_) {
      if (content) {
        answer_.body = std::move(content->body);
        answer_.mime = content->mime;
      }
      // The type the bytes show wins over the one given.
      std::u16string sniffed =
          answer_.body.size() >= 10
              ? MimeFromSignature(std::string_view(answer_.body).substr(0, 512))
              : u"";
      // Bodies under ten bytes are not sniffed and keep the given type.
      if (!sniffed.empty()) answer_.mime = WideToUtf8(sniffed);
      LogText(u" from comp=" + request.url + u"  referer=" + Referer(request));
      answer_flags = kServedHere;
    } else if (importing_from_disk) {
      answer_flags = kAbortRequest;
    }
  } catch (...) {
    LogException("e126");
  }
  // The result is 0 in every case, so the decision travels in answer_flags alone.
  return 0;
}

bool TClientProtocol::Read(TQDAPPAnswer& answer) {
  try {
    answer = answer_;
    // An empty body yields false, although answer has been assigned by then.
    return !answer_.body.empty();
  } catch (...) {
    LogException("e127");
    return false;
  }
}

std::unique_ptr<IQDAPP> TClientProtocolFactory::CreateInstance() {
  try {
    return std::make_unique<TClientProtocol>();
  } catch (...) {
    LogException("e120");
    return nullptr;
  }
}

}  // namespace sorvane::protocol
