// The exports of libqdapp64.so: the protocol layer built alone. It starts
// its layer when it is loaded and stops it when it is unloaded.
#include <string>

#include "client/protocol/protocol_clients.h"
#include "client/protocol/protocol_interface.h"
#include "client/protocol/qdappint.h"
#include "platform/folders.h"

namespace {

// Runs while the dynamic loader is loading the library, before the host can call an export. An
// exception leaving it would end the host process, so a failed start is swallowed and the library
// still loads.
__attribute__((constructor)) void LoadLayer() {
  try {
    // In the host browser the cache keeps one folder per parent process.
    std::string program = sorvane::platform::ExecutablePath();
    // Keeps the file name only: "/opt/x/zqweb" has its last slash at 6, so the text from 7 on is
    // "zqweb". Without a slash, npos + 1 wraps to 0 and the whole text stays. The comparison that
    // follows is exact, including case.
    program = program.substr(program.rfind('/') + 1);
    sorvane::protocol::StartLayer(program == "zqweb");
  } catch (...) {
  }
}

// The counterpart of LoadLayer, run at unload or at process exit. It gives back the one start made
// there; exceptions are held in for the same reason.
__attribute__((destructor)) void UnloadLayer() {
  try {
    sorvane::protocol::StopLayer();
  } catch (...) {
  }
}

}  // namespace

using namespace sorvane::protocol;

extern "C" {

// The exports share their names with the routines they call. The qdapp:: qualifier is what picks
// the inner routine; without it each export would call itself without end. C linkage keeps the
// names unmangled, so a host can look them up by plain name.
int32_t ClientOnEx(TClientFuncs* funcs) {
  return qdapp::ClientOnEx(funcs);
}
int32_t ClientOn(TQDAPPFactory* http, TQDAPPFactory* https, TOnLog log_proc, TStub reserved1,
                 TStub reserved2, uint32_t flags, qd_char16* buf) {
  return qdapp::ClientOn(http, https, log_proc, reserved1, reserved2, flags, buf);
}
int32_t ClientOff(int32_t cookie) {
  return qdapp::ClientOff(cookie);
}
int32_t Version(void) {
  return qdapp::Version();
}
int32_t CheckAPP(void) {
  return qdapp::CheckAPP();
}
// Does no work; it only returns 0.
int32_t RegAPP(void) {
  return qdapp::RegAPP();
}
qd_bool GetAPPContentType(const qd_char16* url, char* mime) {
  return qdapp::GetAPPContentType(url, mime);
}
qd_bool GetAPPContentType3(const qd_char16* url, const qd_char16* folder, char* mime) {
  return qdapp::GetAPPContentType3(url, folder, mime);
}
qd_bool GetAPPContentType4(const qd_char16* url, const qd_char16* folder, char** mime,
                           qd_char16** url2, qd_char16** real_url) {
  return qdapp::GetAPPContentType4(url, folder, mime, url2, real_url);
}
qd_bool GetAPPContentType5(const qd_char16* url, const qd_char16* folder, const char* post_data,
                           char** mime, qd_char16** url2, qd_char16** real_url) {
  return qdapp::GetAPPContentType5(url, folder, post_data, mime, url2, real_url);
}
qd_bool GetAPPContentType6(const qd_char16* url, const qd_char16* folder, const char* post_data,
                           char** mime, qd_char16** url2, qd_char16** real_url, qd_bool* is_range) {
  return qdapp::GetAPPContentType6(url, folder, post_data, mime, url2, real_url, is_range);
}
// Here mime and data are the caller's own buffers, and nothing has to be freed afterwards.
qd_bool GetAPPData(const qd_char16* url, char* mime, void* data, uint32_t* size) {
  return qdapp::GetAPPData(url, mime, data, size);
}
// From this variant on, the results are blocks owned by the caller, each to be released with
// FreeAPPMem.
int32_t GetAPPData2(const qd_char16* url, char** mime, void** data, qd_char16** file_name,
                    uint32_t* size) {
  return qdapp::GetAPPData2(url, mime, data, file_name, size);
}
int32_t GetAPPData3(const qd_char16* url, const qd_char16* folder, char** mime, void** data,
                    qd_char16** file_name, uint32_t* size) {
  return qdapp::GetAPPData3(url, folder, mime, data, file_name, size);
}
int32_t GetAPPData4(const qd_char16* url, const qd_char16* folder, char** mime, qd_char16** url2,
                    qd_char16** real_url, void** data, qd_char16** file_name, uint32_t* size) {
  return qdapp::GetAPPData4(url, folder, mime, url2, real_url, data, file_name, size);
}
int32_t GetAPPData5(const qd_char16* url, const qd_char16* folder, const char* post_data,
                    char** mime, qd_char16** url2, qd_char16** real_url, void** data,
                    qd_char16** file_name, uint32_t* size) {
  return qdapp::GetAPPData5(url, folder, post_data, mime, url2, real_url, data, file_name, size);
}
int32_t GetPartData(const qd_char16* url, const qd_char16* folder, char** mime,
                    qd_char16** part_file) {
  return qdapp::GetPartData(url, folder, mime, part_file);
}
int32_t GetPartData4(const qd_char16* url, const qd_char16* folder, char** mime, qd_char16** url2,
                     qd_char16** real_url, qd_char16** part_file) {
  return qdapp::GetPartData4(url, folder, mime, url2, real_url, part_file);
}
// A null post_data counts as empty, which is what the two shorter variants pass.
int32_t GetPartData5(const qd_char16* url, const qd_char16* folder, const char* post_data,
                     char** mime, qd_char16** url2, qd_char16** real_url, qd_char16** part_file) {
  return qdapp::GetPartData5(url, folder, post_data, mime, url2, real_url, part_file);
}
// Lists the keys alone; GetURLsList2 adds the real addresses.
int32_t GetURLsList(qd_char16** list) {
  return qdapp::GetURLsList(list);
}
int32_t GetURLsList2(qd_char16** list) {
  return qdapp::GetURLsList2(list);
}
qd_bool FuzzyFindURL(const qd_char16* url, qd_char16** found, qd_char16** real_url) {
  return qdapp::FuzzyFindURL(url, found, real_url);
}
// Blocks from this library must come back here, since the host may be using another allocator.
// Null is accepted, as std::free ignores it.
int32_t FreeAPPMem(void* block) {
  return qdapp::FreeAPPMem(block);
}

}  // extern "C"
