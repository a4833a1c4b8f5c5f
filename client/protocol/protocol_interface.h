// The protocol layer's flat interface: the routines behind the exports of
// libqdapp64.so, compiled into libsorvane.so as well, and the table APPRec
// through which the browser side calls one or the other.
#pragma once

#include <string>

#include "client/protocol/qdappint.h"

namespace sorvane::protocol {

// The self-check address and its answer.
inline constexpr char16_t kSelfCheckUrl[] = u"http://qdapp.localhost/AppCheck";
inline constexpr char kSelfCheckAnswer[] = "OK";

// The table of bound functions, in the designed order.
struct TAPPRec {
  bool ItIs = false;
  int32_t Vers = 0;
  decltype(&::GetAPPContentType) GetAPPContentType = nullptr;
  decltype(&::GetAPPContentType3) GetAPPContentType3 = nullptr;
  decltype(&::GetAPPContentType4) GetAPPContentType4 = nullptr;
  decltype(&::GetAPPContentType5) GetAPPContentType5 = nullptr;
  decltype(&::GetAPPContentType6) GetAPPContentType6 = nullptr;
  decltype(&::GetAPPData) GetAPPData = nullptr;
  decltype(&::GetAPPData2) GetAPPData2 = nullptr;
  decltype(&::GetAPPData3) GetAPPData3 = nullptr;
  decltype(&::GetAPPData4) GetAPPData4 = nullptr;
  decltype(&::GetAPPData5) GetAPPData5 = nullptr;
  decltype(&::GetPartData) GetPartData = nullptr;
  decltype(&::GetPartData4) GetPartData4 = nullptr;
  decltype(&::GetPartData5) GetPartData5 = nullptr;
  decltype(&::ClientOn) ClientOn = nullptr;
  decltype(&::ClientOnEx) ClientOnEx = nullptr;
  decltype(&::ClientOff) ClientOff = nullptr;
  decltype(&::Version) Version = nullptr;
  decltype(&::CheckAPP) CheckAPP = nullptr;
  decltype(&::GetURLsList) GetURLsList = nullptr;
  decltype(&::FuzzyFindURL) FuzzyFindURL = nullptr;
  decltype(&::FreeAPPMem) FreeAPPMem = nullptr;
};

// The in-process routines (same signatures as the exports).
namespace qdapp {
int32_t ClientOnEx(TClientFuncs* funcs);
int32_t ClientOn(TQDAPPFactory* http, TQDAPPFactory* https, TOnLog log_proc, TStub reserved1,
                 TStub reserved2, uint32_t flags, qd_char16* buf);
int32_t ClientOff(int32_t cookie);
int32_t Version();
int32_t CheckAPP();
int32_t RegAPP();
qd_bool GetAPPContentType(const qd_char16* url, char* mime);
qd_bool GetAPPContentType3(const qd_char16* url, const qd_char16* folder, char* mime);
qd_bool GetAPPContentType4(const qd_char16* url, const qd_char16* folder, char** mime,
                           qd_char16** url2, qd_char16** real_url);
qd_bool GetAPPContentType5(const qd_char16* url, const qd_char16* folder, const char* post_data,
                           char** mime, qd_char16** url2, qd_char16** real_url);
qd_bool GetAPPContentType6(const qd_char16* url, const qd_char16* folder, const char* post_data,
                           char** mime, qd_char16** url2, qd_char16** real_url, qd_bool* is_range);
qd_bool GetAPPData(const qd_char16* url, char* mime, void* data, uint32_t* size);
int32_t GetAPPData2(const qd_char16* url, char** mime, void** data, qd_char16** file_name,
                    uint32_t* size);
int32_t GetAPPData3(const qd_char16* url, const qd_char16* folder, char** mime, void** data,
                    qd_char16** file_name, uint32_t* size);
int32_t GetAPPData4(const qd_char16* url, const qd_char16* folder, char** mime, qd_char16** url2,
                    qd_char16** real_url, void** data, qd_char16** file_name, uint32_t* size);
int32_t GetAPPData5(const qd_char16* url, const qd_char16* folder, const char* post_data,
                    char** mime, qd_char16** url2, qd_char16** real_url, void** data,
                    qd_char16** file_name, uint32_t* size);
int32_t GetPartData(const qd_char16* url, const qd_char16* folder, char** mime,
                    qd_char16** part_file);
int32_t GetPartData4(const qd_char16* url, const qd_char16* folder, char** mime, qd_char16** url2,
                     qd_char16** real_url, qd_char16** part_file);
int32_t GetPartData5(const qd_char16* url, const qd_char16* folder, const char* post_data,
                     char** mime, qd_char16** url2, qd_char16** real_url, qd_char16** part_file);
int32_t GetURLsList(qd_char16** list);
int32_t GetURLsList2(qd_char16** list);
qd_bool FuzzyFindURL(const qd_char16* url, qd_char16** found, qd_char16** real_url);
int32_t FreeAPPMem(void* block);
}  // namespace qdapp

// The table filled with the in-process routines.
TAPPRec InProcessAPPRec();

// The self-check, as the layer's handler answers it; set by the handler so
// that CheckAPP can open the address through it.
using TSelfCheckOpener = std::string (*)(const std::u16string& url);
void SetSelfCheckOpener(TSelfCheckOpener opener);

// Where the blocks handed to callers come from: std::malloc unless a test
// sets an allocator that fails (null: std::malloc again). FreeAPPMem frees
// them with std::free, so an allocator must give blocks of std::malloc.
using TBlockAllocator = void* (*)(size_t size);
void SetBlockAllocator(TBlockAllocator allocator);

}  // namespace sorvane::protocol
