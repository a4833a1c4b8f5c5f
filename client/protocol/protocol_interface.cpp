/*
 * Turns flat C-style calls into page cache lookups, URL list queries and client registrations.
 * Incoming texts become strings, with null read as empty. Results go back either into buffers of
 * the caller or as new blocks that the caller owns and returns through FreeAPPMem. The shorter
 * variants of a call pass null for the arguments they lack and end in a fuller one; the
 * GetAPPData2 to GetAPPData5 calls meet in Data. The URL list is read under its shared lock, and
 * two atomic hooks, the self-check opener and the block allocator, can be replaced while calls
 * run.
 */
#include "client/protocol/protocol_interface.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "client/protocol/page_cache.h"
#include "client/protocol/protocol_clients.h"
#include "client/protocol/range_video.h"
#include "common/fuzzy_find.h"
#include "common/string_functions.h"

namespace sorvane::protocol {

namespace {

std::atomic<TSelfCheckOpener> self_check_opener{nullptr};

// Building a string from a null pointer is undefined, so null becomes an empty text here. A null
// folder and an empty folder are therefore the same to the lookups below.
std::u16string Text(const qd_char16* text) {
  return text == nullptr ? std::u16string() : std::u16string(text);
}

std::string Text8(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

std::atomic<TBlockAllocator> block_allocator{nullptr};

void* NewBlock(size_t size) {
  // Read once into a local, so that the null test and the call see the same pointer even if
  // another thread swaps the allocator in between.
  const TBlockAllocator allocator = block_allocator;
  return allocator != nullptr ? allocator(size) : std::malloc(size);
}

// A block not (yet) handed to the caller.
struct TFreeBlock {
  void operator()(void* block) const { std::free(block); }
};
template <typename T>
using TBlock = std::unique_ptr<T, TFreeBlock>;

// New blocks; an empty text is no block.
TBlock<char> NewText8(const std::string& text) {
  if (text.empty()) return nullptr;
  // The extra byte is for the closing zero. A failed allocation gives a null block, which the
  // caller can't tell from an empty text.
  TBlock<char> block(static_cast<char*>(NewBlock(text.size() + 1)));
  if (block) std::memcpy(block.get(), text.c_str(), text.size() + 1);
  return block;
}

TBlock<qd_char16> NewText16(const std::u16string& text) {
  if (text.empty()) return nullptr;
  // The size is in bytes, not characters: u"abc" needs (3 + 1) * 2 = 8.
  TBlock<qd_char16> block(static_cast<qd_char16*>(NewBlock((text.size() + 1) * sizeof(char16_t))));
  if (block) std::memcpy(block.get(), text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return block;
}

// A null out pointer means the caller doesn't want this value. Otherwise *out is overwritten, with
// null for an empty text, and ownership of the block passes to the caller.
void Put8(char** out, const std::string& text) {
  if (out != nullptr) *out = NewText8(text).release();
}

void Put16(qd_char16** out, const std::u16string& text) {
  if (out != nullptr) *out = NewText16(text).release();
}

// The caller's buffer must hold 101 bytes: at most 100 of the type plus the closing zero. A longer
// type is cut without notice.
void CopyMime(char* buffer, const std::string& mime) {
  if (buffer == nullptr) return;
  size_t count = std::min<size_t>(mime.size(), 100);
  std::memcpy(buffer, mime.data(), count);
  buffer[count] = 0;
}

// Candidates over the URL list: each item's key, then its real address.
class TFFData : public TFuzzyFindData {
 public:
  // Copies the list into two parallel arrays, so one index gives both the key and the real address
  // of an item. The map hands out its keys in ascending order, and the binary search in Find
  // depends on that.
  explicit TFFData(const std::map<std::u16string, TURLDataEx>& list) {
    for (const auto& [key, data] : list) {
      keys.push_back(key);
      reals.push_back(data.URL);
    }
  }
  bool NextURL(std::u16string& url, int& index) override {
    // Each item takes two steps: even ones give the key, odd ones the real address. With two
    // items, steps 0 to 3 give key 0, real 0, key 1, real 1. An empty real address is skipped, and
    // index is the item's, not the step's.
    while (ListIter < static_cast<int>(keys.size()) * 2) {
      int item = ListIter / 2;
      bool real = ListIter % 2 == 1;
      ++ListIter;
      if (real && reals[item].empty()) continue;
      url = real ? reals[item] : keys[item];
      index = item;
      return true;
    }
    return false;
  }
  // Matches keys exactly and doesn't look at real addresses. On a miss index is left as it was.
  bool Find(const std::u16string& url, int& index) override {
    auto it = std::lower_bound(keys.begin(), keys.end(), url);
    if (it == keys.end() || *it != url) return false;
    index = static_cast<int>(it - keys.begin());
    return true;
  }
  std::vector<std::u16string> keys, reals;
};

// Joins the list's video entries into one text, a line for each key and, if asked, a "rurl = "
// line after it. The result is the length in UTF-16 units without the closing zero: key "a" with
// real address "b" gives 3 + 10 = 13.
int32_t UrlsList(qd_char16** list, bool with_real) {
  std::u16string text;
  {
    std::shared_lock<std::shared_mutex> guard(URLListsLock());
    for (const auto& [key, data] : URLList()) {
      if (!data.video) continue;
      text += key + u"\r\n";
      if (with_real && !data.URL.empty()) text += u"rurl = " + data.URL + u"\r\n";
    }
  }
  // With no video entries the call returns 0 and doesn't write *list, so a caller must not read it
  // after a 0.
  if (text.empty() || list == nullptr) return 0;
  *list = NewText16(text).release();
  return *list == nullptr ? 0 : static_cast<int32_t>(text.size());
}

int32_t Data(const qd_char16* url, const qd_char16* folder, const char* post, char** mime,
             qd_char16** url2, qd_char16** real_url, void** data, qd_char16** file_name,
             uint32_t* size) {
  uint32_t limit = size != nullptr ? *size : 0;
  TEntryData entry = FindCacheEntryData(Text(url), Text(folder), Text8(post), limit);
  // Written before the found test, so a caller can learn a known size even when the result is 0.
  // The other out values stay untouched in that case.
  if (entry.size_known && size != nullptr) *size = entry.size;
  if (entry.found == 0) return 0;
  // Every block is made before any is handed out: when the payload can't
  // be had, the caller is told nothing was found and owns no block.
  TBlock<char> mime_block = mime != nullptr ? NewText8(entry.mime) : nullptr;
  TBlock<qd_char16> url2_block = url2 != nullptr ? NewText16(entry.address) : nullptr;
  TBlock<qd_char16> real_block = real_url != nullptr ? NewText16(entry.rurl) : nullptr;
  TBlock<void> payload;
  // A result of 1 means the content is in memory and 2 means it is in a file named by file_name. A
  // caller that passes no data pointer still gets the 1, just without the content.
  if (entry.found == 1 && data != nullptr) {
    // A payload of 0 bytes is still found; its block has one byte.
    payload.reset(NewBlock(std::max<size_t>(entry.data.size(), 1)));
    // Since at least one byte was asked for, null can only mean that the allocation failed. The
    // blocks made above are freed by their owners on this return.
    if (!payload) return 0;
    std::memcpy(payload.get(), entry.data.data(), entry.data.size());
  }
  if (mime != nullptr) *mime = mime_block.release();
  if (url2 != nullptr) *url2 = url2_block.release();
  if (real_url != nullptr) *real_url = real_block.release();
  if (payload) *data = payload.release();
  if (entry.found == 2) Put16(file_name, entry.file);
  return entry.found;
}

}  // namespace

namespace qdapp {

// Exceptions end here, because the callers reach this through a C interface. A failed registration
// and a null argument both give 0.
int32_t ClientOnEx(TClientFuncs* funcs) {
  if (funcs == nullptr) return 0;
  try {
    return RegisterClient(*funcs);
  } catch (...) {
    return 0;
  }
}

// The older form of ClientOnEx. The two stubs are ignored, and the structure starts zeroed so that
// callbacks this form can't pass are not left as garbage.
int32_t ClientOn(TQDAPPFactory* http, TQDAPPFactory* https, TOnLog log_proc, TStub, TStub,
                 uint32_t flags, qd_char16* buf) {
  TClientFuncs funcs{};
  funcs.Size = sizeof(TClientFuncs);
  funcs.Http = http;
  funcs.HttpS = https;
  funcs.LogProc = log_proc;
  funcs.flags = flags;
  funcs.buf = buf;
  return qdapp::ClientOnEx(&funcs);
}

int32_t ClientOff(int32_t cookie) {
  try {
    return UnregisterClient(cookie);
  } catch (...) {
    return 0;
  }
}

int32_t Version() {
  return QDAPP_VERSION;
}

// Gives 1 only if an opener has been set and its answer is exactly "OK"; "OK" followed by a line
// break gives 0.
int32_t CheckAPP() {
  TSelfCheckOpener opener = self_check_opener;
  if (opener == nullptr) return 0;
  std::string answer = opener(kSelfCheckUrl);
  return answer.size() == 2 && answer == kSelfCheckAnswer ? 1 : 0;
}

int32_t RegAPP() {
  return 0;
}

qd_bool GetAPPContentType(const qd_char16* url, char* mime) {
  return GetAPPContentType3(url, nullptr, mime);
}

// The lookup is made with empty post data. The mime buffer is written only when an entry is found.
qd_bool GetAPPContentType3(const qd_char16* url, const qd_char16* folder, char* mime) {
  TEntryInfo info = FindCacheEntryInfo(Text(url), Text(folder), "");
  if (!info.found) return 0;
  CopyMime(mime, info.mime);
  return 1;
}

qd_bool GetAPPContentType4(const qd_char16* url, const qd_char16* folder, char** mime,
                           qd_char16** url2, qd_char16** real_url) {
  return GetAPPContentType5(url, folder, nullptr, mime, url2, real_url);
}

qd_bool GetAPPContentType5(const qd_char16* url, const qd_char16* folder, const char* post_data,
                           char** mime, qd_char16** url2, qd_char16** real_url) {
  TEntryInfo info = FindCacheEntryInfo(Text(url), Text(folder), Text8(post_data));
  if (!info.found) return 0;
  Put8(mime, info.mime);
  Put16(url2, info.address);
  Put16(real_url, info.rurl);
  return 1;
}

// Does what GetAPPContentType5 does and also tells whether the content is a range: either the
// entry is a range file part, or the address itself is a known range video.
qd_bool GetAPPContentType6(const qd_char16* url, const qd_char16* folder, const char* post_data,
                           char** mime, qd_char16** url2, qd_char16** real_url, qd_bool* is_range) {
  TEntryInfo info = FindCacheEntryInfo(Text(url), Text(folder), Text8(post_data));
  if (!info.found) return 0;
  Put8(mime, info.mime);
  Put16(url2, info.address);
  Put16(real_url, info.rurl);
  if (is_range != nullptr) {
    *is_range = info.cf == cfRangeFilePart || IsKnownRangeVideo(Text(url)) ? 1 : 0;
  }
  return 1;
}

// Unlike the later variants, this one fills a buffer supplied by the caller, so size is required
// and goes to the reader together with data.
qd_bool GetAPPData(const qd_char16* url, char* mime, void* data, uint32_t* size) {
  if (size == nullptr) return 0;
  std::string found_mime;
  if (!ReadCacheEntryData(Text(url), found_mime, data, *size)) return 0;
  CopyMime(mime, found_mime);
  return 1;
}

int32_t GetAPPData2(const qd_char16* url, char** mime, void** data, qd_char16** file_name,
                    uint32_t* size) {
  return GetAPPData3(url, nullptr, mime, data, file_name, size);
}

int32_t GetAPPData3(const qd_char16* url, const qd_char16* folder, char** mime, void** data,
                    qd_char16** file_name, uint32_t* size) {
  return Data(url, folder, nullptr, mime, nullptr, nullptr, data, file_name, size);
}

int32_t GetAPPData4(const qd_char16* url, const qd_char16* folder, char** mime, qd_char16** url2,
                    qd_char16** real_url, void** data, qd_char16** file_name, uint32_t* size) {
  return Data(url, folder, nullptr, mime, url2, real_url, data, file_name, size);
}

int32_t GetAPPData5(const qd_char16* url, const qd_char16* folder, const char* post_data,
                    char** mime, qd_char16** url2, qd_char16** real_url, void** data,
                    qd_char16** file_name, uint32_t* size) {
  return Data(url, folder, post_data, mime, url2, real_url, data, file_name, size);
}

int32_t GetPartData(const qd_char16* url, const qd_char16* folder, char** mime,
                    qd_char16** part_file) {
  return GetPartData5(url, folder, nullptr, mime, nullptr, nullptr, part_file);
}

int32_t GetPartData4(const qd_char16* url, const qd_char16* folder, char** mime, qd_char16** url2,
                     qd_char16** real_url, qd_char16** part_file) {
  return GetPartData5(url, folder, nullptr, mime, url2, real_url, part_file);
}

// Accepts only results that name a file, and returns 2 for them, the same value the GetAPPData
// calls use for a file.
int32_t GetPartData5(const qd_char16* url, const qd_char16* folder, const char* post_data,
                     char** mime, qd_char16** url2, qd_char16** real_url, qd_char16** part_file) {
  TEntryData entry = FindCachePartData(Text(url), Text(folder), Text8(post_data));
  if (entry.found != 2) return 0;
  Put8(mime, entry.mime);
  Put16(url2, entry.address);
  Put16(real_url, entry.rurl);
  Put16(part_file, entry.file);
  return 2;
}

int32_t GetURLsList(qd_char16** list) {
  return UrlsList(list, false);
}

int32_t GetURLsList2(qd_char16** list) {
  return UrlsList(list, true);
}

// Both outputs are cleared first, so they are null on every failure, including an exception.
qd_bool FuzzyFindURL(const qd_char16* url, qd_char16** found, qd_char16** real_url) {
  if (found != nullptr) *found = nullptr;
  if (real_url != nullptr) *real_url = nullptr;
  try {
    // Held to the end, through the fuzzy search too; that search walks the copy in data, not the
    // list itself.
    std::shared_lock<std::shared_mutex> guard(URLListsLock());
    TFFData data(URLList());
    double score = 0;
    int index = -1;
    // The exact address first; the fuzzy finder looks for near ones.
    if (!data.Find(Text(url), index)) index = FuzzyFindUrl(Text(url), data, score, false);
    if (index < 0) return 0;
    // The key is returned even when the match was on the real address, since both share the index.
    Put16(found, data.keys[index]);
    Put16(real_url, data.reals[index]);
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t FreeAPPMem(void* block) {
  std::free(block);
  return 0;
}

}  // namespace qdapp

// Vers is filled by calling through the table, so Version must be bound before it.
TAPPRec InProcessAPPRec() {
  TAPPRec rec;
  rec.ItIs = true;
  rec.GetAPPContentType = qdapp::GetAPPContentType;
  rec.GetAPPContentType3 = qdapp::GetAPPContentType3;
  rec.GetAPPContentType4 = qdapp::GetAPPContentType4;
  rec.GetAPPContentType5 = qdapp::GetAPPContentType5;
  rec.GetAPPContentType6 = qdapp::GetAPPContentType6;
  rec.GetAPPData = qdapp::GetAPPData;
  rec.GetAPPData2 = qdapp::GetAPPData2;
  rec.GetAPPData3 = qdapp::GetAPPData3;
  rec.GetAPPData4 = qdapp::GetAPPData4;
  rec.GetAPPData5 = qdapp::GetAPPData5;
  rec.ClientOn = qdapp::ClientOn;
  rec.ClientOnEx = qdapp::ClientOnEx;
  rec.ClientOff = qdapp::ClientOff;
  rec.Version = qdapp::Version;
  rec.CheckAPP = qdapp::CheckAPP;
  // This slot takes the second variant, so callers using the table also get the "rurl = " lines.
  rec.GetURLsList = qdapp::GetURLsList2;
  rec.FuzzyFindURL = qdapp::FuzzyFindURL;
  rec.FreeAPPMem = qdapp::FreeAPPMem;
  rec.Vers = rec.Version();
  return rec;
}

void SetSelfCheckOpener(TSelfCheckOpener opener) {
  self_check_opener = opener;
}

void SetBlockAllocator(TBlockAllocator allocator) {
  block_allocator = allocator;
}

}  // namespace sorvane::protocol
