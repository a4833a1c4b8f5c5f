// A stand-in for libsorvane.so that the host tests load in its place: it
// offers one class and serves "qdzq:probe" (and, after 4 s, "qdzq:slow"), so the host's side of the
// seam is tested apart from the real library.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/browser/host_registry.h"
#include "platform/browser/page_access.h"

namespace {

using namespace sorvane::platform::browser;

class TProbeHandler : public TSchemeHandler {
 public:
  TSchemeReply Handle(const TSchemeRequest& request) override {
    TSchemeReply reply;
    if (request.url == "qdzq:probe") {
      // The host's page access, found as the real library finds it.
      using TGetter = TPageAccess* (*)();
      auto getter = reinterpret_cast<TGetter>(dlsym(RTLD_DEFAULT, kPageAccessSymbol));
      std::fprintf(stderr, "fake library: page access %s\n",
                   getter == nullptr ? "missing"
                   : getter()        ? "ready"
                                     : "not ready");
      reply.mime = "text/html";
      reply.body = "<!doctype html><title>Probe</title><p>served by the fake library</p>";
    } else if (request.url == "qdzq:slow") {
      // As a handler waiting for a server that doesn't answer.
      std::fprintf(stderr, "fake library: slow request taken\n");
      std::this_thread::sleep_for(std::chrono::seconds(4));
      reply.mime = "text/html";
      reply.body = "<!doctype html><title>Slow</title><p>late</p>";
    }
    return reply;
  }
};

THostRegistry* attached = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) int SorvaneAttachHost(THostRegistry* host) {
  if (!host) return 1;
  attached = host;
  TClassFactory factory;
  factory.clsid = "{00000000-0000-0000-0000-0000000000AB}";
  factory.description = u"Probe band";
  factory.kind = THostObjectKind::ToolbarBand;
  factory.create = [] { return std::unique_ptr<THostObject>(); };
  host->RegisterClassFactory(std::move(factory));
  const bool scheme = host->RegisterSchemeHandler("qdzq", std::make_shared<TProbeHandler>());
  std::fprintf(stderr, "fake library: attached to %s, scheme %s\n", host->HostName().c_str(),
               scheme ? "taken" : "refused");
  return 0;
}

extern "C" __attribute__((visibility("default"))) void SorvaneDetachHost() {
  if (attached) attached->UnregisterAll();
  attached = nullptr;
  std::fprintf(stderr, "fake library: detached\n");
}
