/* The exported interface of the protocol layer: the C functions of
 * libqdapp64.so (and the same routines compiled into libsorvane.so), the
 * records they exchange, and the object interface a client's protocol
 * objects implement. Plain C, so that any program can call it.
 *
 * Texts: addresses, folders and file names are UTF-16 (char16_t), MIME types
 * and post data are 8-bit (MIME in the ANSI code page, post data Base64).
 * Every output block the library allocates is freed with FreeAPPMem; an empty
 * text is returned as no block. Outputs are written only when the result is
 * not 0, so callers start them at null; sizes are written whenever an entry
 * with a payload was found. */
#ifndef SORVANE_CLIENT_PROTOCOL_QDAPPINT_H
#define SORVANE_CLIENT_PROTOCOL_QDAPPINT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
typedef char16_t qd_char16;
#else
typedef uint16_t qd_char16;
#endif

typedef uint8_t qd_bool;

/* Report statuses. */
enum TStatusType {
  rpStart = 0,
  rpRurl = 1,
  rpMime = 2,
  rpCacheFN = 3,
  rpProgress = 4,
  rpClose = 5,
  rpDelete = 6,
  rpReStart = 7
};

enum ItemType { itUnknown = 0, itVideo = 1, itNotVideo = 2 };

/* The progress record clients receive; its texts live during the callback
 * only. DataBuf is always null and DataLength 0 in what clients receive. */
typedef struct TQDItemData {
  int32_t Size; /* 64 */
  int32_t id;
  const qd_char16* url;
  const qd_char16* RealURL;
  const qd_char16* mime;
  const qd_char16* cachefn;
  uint32_t Progress;
  uint32_t ProgressMax;
  void* DataBuf;
  uint32_t DataLength;
  uint32_t Flags; /* on rpClose: 1 stored completely */
} TQDItemData;

/* A client's factory of protocol objects (see qdapp_object.h for C++); C
 * callers pass null. */
typedef struct TQDAPPFactory TQDAPPFactory;

typedef int32_t (*TOnLog)(const char* s);
typedef int32_t (*TStub)(void);
typedef int32_t (*TASItems)(const qd_char16* url, const qd_char16* content_type);
typedef int32_t (*TASItemsEx)(const qd_char16* url, const qd_char16* content_type,
                              const qd_char16* cache_file_name);
typedef int32_t (*TReportProgress)(int32_t status, const TQDItemData* data);

/* The registration record of a client; Size says how much of it the client
 * knows (88 for the whole record). */
typedef struct TClientFuncs {
  int32_t Size;
  TQDAPPFactory* Http;
  TQDAPPFactory* HttpS;
  qd_char16* buf; /* receives the process cache folder, terminated; 261 units (522 bytes) */
  uint32_t flags;
  TOnLog LogProc;
  TStub Stub1;
  TStub Stub2;
  TASItems ASItems;
  TASItemsEx ASItemsEx;
  TReportProgress ReportProgress;
} TClientFuncs;

/* Client switches. */
#define QDAPP_FLAG_CACHING 0x01u
#define QDAPP_FLAG_RESERVED 0x02u
#define QDAPP_FLAG_AUTOSAVE 0x08u
#define QDAPP_FLAG_PROGRESS 0x10u

/* The size of the folder buffer a client supplies, in UTF-16 units. */
#define QDAPP_FOLDER_BUFFER_UNITS 261

#define QDAPP_VERSION 190

#define QDAPP_EXPORT __attribute__((visibility("default")))

QDAPP_EXPORT int32_t ClientOnEx(TClientFuncs* funcs);
QDAPP_EXPORT int32_t ClientOn(TQDAPPFactory* http, TQDAPPFactory* https, TOnLog log_proc,
                              TStub reserved1, TStub reserved2, uint32_t flags, qd_char16* buf);
QDAPP_EXPORT int32_t ClientOff(int32_t cookie);
QDAPP_EXPORT int32_t Version(void);
QDAPP_EXPORT int32_t CheckAPP(void);
QDAPP_EXPORT int32_t RegAPP(void);

QDAPP_EXPORT qd_bool GetAPPContentType(const qd_char16* url, char* mime);
QDAPP_EXPORT qd_bool GetAPPContentType3(const qd_char16* url, const qd_char16* folder, char* mime);
QDAPP_EXPORT qd_bool GetAPPContentType4(const qd_char16* url, const qd_char16* folder, char** mime,
                                        qd_char16** url2, qd_char16** real_url);
QDAPP_EXPORT qd_bool GetAPPContentType5(const qd_char16* url, const qd_char16* folder,
                                        const char* post_data, char** mime, qd_char16** url2,
                                        qd_char16** real_url);
QDAPP_EXPORT qd_bool GetAPPContentType6(const qd_char16* url, const qd_char16* folder,
                                        const char* post_data, char** mime, qd_char16** url2,
                                        qd_char16** real_url, qd_bool* is_range);

QDAPP_EXPORT qd_bool GetAPPData(const qd_char16* url, char* mime, void* data, uint32_t* size);
QDAPP_EXPORT int32_t GetAPPData2(const qd_char16* url, char** mime, void** data,
                                 qd_char16** file_name, uint32_t* size);
QDAPP_EXPORT int32_t GetAPPData3(const qd_char16* url, const qd_char16* folder, char** mime,
                                 void** data, qd_char16** file_name, uint32_t* size);
QDAPP_EXPORT int32_t GetAPPData4(const qd_char16* url, const qd_char16* folder, char** mime,
                                 qd_char16** url2, qd_char16** real_url, void** data,
                                 qd_char16** file_name, uint32_t* size);
QDAPP_EXPORT int32_t GetAPPData5(const qd_char16* url, const qd_char16* folder,
                                 const char* post_data, char** mime, qd_char16** url2,
                                 qd_char16** real_url, void** data, qd_char16** file_name,
                                 uint32_t* size);

QDAPP_EXPORT int32_t GetPartData(const qd_char16* url, const qd_char16* folder, char** mime,
                                 qd_char16** part_file);
QDAPP_EXPORT int32_t GetPartData4(const qd_char16* url, const qd_char16* folder, char** mime,
                                  qd_char16** url2, qd_char16** real_url, qd_char16** part_file);
QDAPP_EXPORT int32_t GetPartData5(const qd_char16* url, const qd_char16* folder,
                                  const char* post_data, char** mime, qd_char16** url2,
                                  qd_char16** real_url, qd_char16** part_file);

QDAPP_EXPORT int32_t GetURLsList(qd_char16** list);
QDAPP_EXPORT int32_t GetURLsList2(qd_char16** list);
QDAPP_EXPORT qd_bool FuzzyFindURL(const qd_char16* url, qd_char16** found, qd_char16** real_url);
QDAPP_EXPORT int32_t FreeAPPMem(void* block);

#ifdef __cplusplus
}
static_assert(sizeof(TQDItemData) == 64, "TQDItemData is 64 bytes");
static_assert(offsetof(TQDItemData, RealURL) == 16 && offsetof(TQDItemData, Progress) == 40 &&
                  offsetof(TQDItemData, DataBuf) == 48 && offsetof(TQDItemData, Flags) == 60,
              "TQDItemData layout");
static_assert(sizeof(TClientFuncs) == 88, "TClientFuncs is 88 bytes");
static_assert(offsetof(TClientFuncs, buf) == 24 && offsetof(TClientFuncs, flags) == 32 &&
                  offsetof(TClientFuncs, ASItemsEx) == 72 &&
                  offsetof(TClientFuncs, ReportProgress) == 80,
              "TClientFuncs layout");
#endif

#endif
