#include "client/protocol/protocol_binding.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <utility>

#include "client/protocol/client_protocol.h"
#include "client/protocol/protocol_clients.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::protocol {

namespace {

constexpr char kLibraryName[] = "libqdapp64.so";

struct TBinding {
  std::mutex lock;
  TAPPRec rec;
  void* library = nullptr;
  int32_t cookie = 0;
  bool own_layer = false;
  qd_char16 folder[QDAPP_FOLDER_BUFFER_UNITS] = {};
  TClientProtocolFactory http, https;
};

TBinding& Binding() {
  static TBinding* binding = new TBinding;
  return *binding;
}

int32_t LogProc(const char* text) {
  if (text != nullptr) LogTextA(text);
  return 0;
}

// Who hears of a stored PDF. Read on the client thread, set on the host's:
// each report takes its own share of the receiver.
struct TPdfReceiver {
  std::mutex lock;
  std::shared_ptr<const TPdfReport> report;
};

TPdfReceiver& PdfReceiver() {
  // Never freed: a client thread may still report while the process ends.
  static TPdfReceiver* receiver = new TPdfReceiver;
  return *receiver;
}

// Runs on the layer's client thread, one report after the other.
int32_t ASItemsEx(const qd_char16* url, const qd_char16* content_type, const qd_char16*) {
  try {
    if (url == nullptr || content_type == nullptr) return 0;
    const std::u16string type = AsciiLower(std::u16string_view(content_type));
    if (!StartsWith(type, u"application/pdf") && !StartsWith(type, u"multipart/byteranges"))
      return 0;
    std::shared_ptr<const TPdfReport> report;
    {
      std::lock_guard<std::mutex> guard(PdfReceiver().lock);
      report = PdfReceiver().report;
    }
    if (report && *report) (*report)(std::u16string(url));
  } catch (...) {
    // A report that fails is lost, never the layer's thread.
  }
  return 0;
}

void* Open(const std::u16string& folder) {
  std::string path = WideToUtf8(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return dlopen((path + kLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <class T>
void Bind(void* library, const char* name, T& slot) {
  slot = reinterpret_cast<T>(dlsym(library, name));
}

bool FillFromLibrary(void* library, TAPPRec& rec) {
  Bind(library, "ClientOnEx", rec.ClientOnEx);
  Bind(library, "ClientOn", rec.ClientOn);
  Bind(library, "GetAPPContentType", rec.GetAPPContentType);
  Bind(library, "GetAPPContentType3", rec.GetAPPContentType3);
  Bind(library, "GetAPPContentType4", rec.GetAPPContentType4);
  Bind(library, "GetAPPContentType5", rec.GetAPPContentType5);
  Bind(library, "GetAPPContentType6", rec.GetAPPContentType6);
  Bind(library, "GetAPPData", rec.GetAPPData);
  Bind(library, "GetAPPData2", rec.GetAPPData2);
  Bind(library, "GetAPPData3", rec.GetAPPData3);
  Bind(library, "GetAPPData4", rec.GetAPPData4);
  Bind(library, "GetAPPData5", rec.GetAPPData5);
  Bind(library, "ClientOff", rec.ClientOff);
  Bind(library, "CheckAPP", rec.CheckAPP);
  Bind(library, "GetURLsList2", rec.GetURLsList);
  if (rec.GetURLsList == nullptr) Bind(library, "GetURLsList", rec.GetURLsList);
  Bind(library, "FuzzyFindURL", rec.FuzzyFindURL);
  Bind(library, "FreeAPPMem", rec.FreeAPPMem);
  Bind(library, "Version", rec.Version);
  // A library without the calls this side makes is not used.
  return rec.ClientOnEx && rec.ClientOn && rec.ClientOff && rec.Version && rec.FreeAPPMem &&
         rec.GetAPPData5 && rec.GetAPPContentType6;
}

}  // namespace

void SetPdfReport(TPdfReport report) {
  auto shared = report ? std::make_shared<const TPdfReport>(std::move(report)) : nullptr;
  std::lock_guard<std::mutex> guard(PdfReceiver().lock);
  PdfReceiver().report = std::move(shared);
}

const TAPPRec& APPRec() {
  return Binding().rec;
}

bool APPFromLibrary() {
  return Binding().library != nullptr;
}

std::u16string StartAPP(const std::u16string& common_folder, const std::u16string& own_folder,
                        bool per_process_mode) {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.rec.ItIs) return std::u16string(b.folder);
  void* library = Open(common_folder);
  if (library == nullptr) library = Open(own_folder);
  if (library == nullptr) library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  TAPPRec rec;
  if (library != nullptr && FillFromLibrary(library, rec)) {
    b.library = library;
  } else {
    if (library != nullptr) dlclose(library);
    StartLayer(per_process_mode);
    b.own_layer = true;
    rec = InProcessAPPRec();
  }
  rec.ItIs = true;
  rec.Vers = rec.Version();
  b.rec = rec;
  if (rec.Vers < 15) {
    b.cookie = rec.ClientOn(&b.http, &b.https, LogProc, nullptr, nullptr, 0x0B, b.folder);
  } else {
    TClientFuncs funcs{};
    funcs.Size = sizeof(TClientFuncs);
    funcs.Http = &b.http;
    funcs.HttpS = &b.https;
    funcs.LogProc = LogProc;
    funcs.ASItemsEx = ASItemsEx;
    funcs.flags = 0x0B;
    funcs.buf = b.folder;
    b.cookie = rec.ClientOnEx(&funcs);
  }
  return std::u16string(b.folder);
}

void StopAPP() {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> guard(b.lock);
  if (!b.rec.ItIs) return;
  b.rec.ClientOff(b.cookie);
  b.rec = TAPPRec{};
  b.cookie = 0;
  b.folder[0] = 0;
  if (b.library != nullptr) {
    dlclose(b.library);
    b.library = nullptr;
  }
  if (b.own_layer) {
    StopLayer();
    b.own_layer = false;
  }
}

}  // namespace sorvane::protocol
