/*
 * A long task that walks a list of saved pages and writes the media stored in them to a folder, as
 * many pages per call to step() as the time slice allows. The constructor gathers the item ids and
 * registers them with the base; VisitItem then hands a page's main file and attached files to
 * ExtractFile one by one. ExtractFile settles the type from the bytes, drops duplicates through
 * the sorted checksum list and writes the rest under a free name. The first nonzero res stops the
 * work, ends the task and becomes its result.
 */
#include "server/tasks/extract_images_task.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "server/base/base.h"
#include "server/tasks/params.h"

namespace sorvane {

namespace {

constexpr int32_t kExtractFail = 3;
constexpr int32_t kExtractDiskLow = 4;
constexpr int32_t kExtractDiskFull = 5;
constexpr int64_t kLowDiskSpace = 10485760;

// The last segment of an address without query and fragment, unescaped.
std::u16string NameFromUrl(const std::u16string& url) {
  // For "a/b%20c.png?x=1" the query goes first, then the folders, and "b%20c.png" is unescaped to
  // "b c.png". Unescaping comes last, so an escaped slash doesn't split the name here but reaches
  // MakeValidFileName.
  std::u16string name = url.substr(0, url.find_first_of(u"?#"));
  const size_t slash = name.find_last_of(u"/\\");
  if (slash != std::u16string::npos) name = name.substr(slash + 1);
  return MakeValidFileName(UnescapeUrlText(name));
}

// Writes a new file; 0, or errno.
int WriteNewFile(const std::u16string& file, const std::string& bytes) {
  // O_EXCL makes the open fail when the name was taken after it was picked, so an existing file is
  // not overwritten.
  const int fd = ::open(WideToUtf8(file).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  int error = 0;
  // write() may accept fewer bytes than asked, so the loop advances by what was taken. A zero
  // return counts as a full disk, or the loop would spin.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // close() can be the first to report a failed write, but an earlier error is kept. After a
  // failure the partial file is removed.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(WideToUtf8(file).c_str());
  return error;
}

}  // namespace

int32_t ImageCRC(std::string_view bytes) {
  uint32_t sum = 0;
  for (const char c : bytes) {
    sum += static_cast<unsigned char>(c);
    // The rotation makes the order of bytes count: 1, 2 gives 8 (1 to 2, then 4 to 8), while 2, 1
    // gives 10.
    sum = (sum << 1) | (sum >> 31);
  }
  return static_cast<int32_t>(sum);
}

// --- TCRCList ---

bool TCRCList::Find(int32_t crc, int32_t size, size_t& index) const {
  // Different files may share a checksum, so the run of equal values is scanned for the size.
  // Without a match, index is an insert position that keeps CRCs ascending.
  index = static_cast<size_t>(std::lower_bound(CRCs.begin(), CRCs.end(), crc) - CRCs.begin());
  for (size_t i = index; i < CRCs.size() && CRCs[i] == crc; ++i)
    if (Sizes[i] == size) return true;
  return false;
}

bool TCRCList::Add(int32_t crc, int32_t size, intptr_t data) {
  size_t index = 0;
  if (Find(crc, size, index)) return false;
  // The three vectors are parallel: an entry must be inserted at the same index in each.
  CRCs.insert(CRCs.begin() + static_cast<std::ptrdiff_t>(index), crc);
  Sizes.insert(Sizes.begin() + static_cast<std::ptrdiff_t>(index), size);
  Datas.insert(Datas.begin() + static_cast<std::ptrdiff_t>(index), data);
  return true;
}

intptr_t TCRCList::Get(size_t index) const {
  return index < Datas.size() ? Datas[index] : 0;
}

void TCRCList::Clear() {
  CRCs.clear();
  Sizes.clear();
  Datas.clear();
}

// --- TExtractImagesTask ---

TExtractImagesTask::TExtractImagesTask(TBase* onBase, const TInParams& InParams,
                                       std::u16string_view clientId)
    : TLongTask(onBase, InParams, clientId),
      ItemIds(InParams.ItemIds()),
      path(WithTrailingSlash(InParams.path())),
      ExtrImages(InParams.ExtractImages()),
      ExtrFlashes(InParams.ExtractFlashes()),
      ExtrVideos(InParams.ExtractVideos()),
      ExtrSubCats(InParams.ExtractSubFolders()) {
  if (base != nullptr) {
    TItemIdsList fromCats;
    base->ItemIdsFromCatIds(InParams.CatIds(), ExtrSubCats, false, fromCats);
    ItemIds.insert(ItemIds.end(), fromCats.begin(), fromCats.end());
    base->AddDeletingLocked(Id(), ClientId(), nullptr, &ItemIds);
  }
  TotalItems = static_cast<int32_t>(ItemIds.size());
  // Without a target folder nothing can be written.
  if (path.empty()) res = kExtractFail;
}

TExtractImagesTask::~TExtractImagesTask() {
  ReleaseResources();
}

void TExtractImagesTask::ReleaseResources() {
  // Called at the end of step() and again by the destructor; the flag makes the second call do
  // nothing. A task dropped halfway still withdraws its entry from the base.
  if (ResourcesIsDeleted) return;
  ResourcesIsDeleted = true;
  if (base != nullptr) base->RemoveDeletingLocked(Id());
  CrcList.Clear();
}

bool TExtractImagesTask::Wanted(const std::u16string& mime) const {
  return (ExtrImages && IsImageMime(mime)) || (ExtrFlashes && IsFlashMime(mime)) ||
         (ExtrVideos && IsVideoType(mime));
}

void TExtractImagesTask::step() {
  StartStep();
  // ItemsIter survives between calls, so the next step resumes where the slice ran out. A res set
  // by the constructor ends the task before the first page.
  while (res == 0 && ItemsIter < ItemIds.size() && InSlice()) {
    VisitItem(ItemIds[ItemsIter]);
    ++ItemsIter;
  }
  if (res != 0 || ItemsIter >= ItemIds.size()) {
    ReleaseResources();
    status = tsEnded;
  }
}

void TExtractImagesTask::VisitItem(const TItemId& ItemId) {
  std::unique_ptr<TItemContent> content;
  // A page that can't be loaded is skipped without setting res, so it doesn't end the whole
  // extraction.
  if (base == nullptr || !base->GetItemContent(ItemId, content) || !content) return;
  if (content->MainFile.url.empty()) return;
  res = ExtractFile(content->MainFile.mime, content->MainFile.url, content->MainFile.data);
  for (size_t i = 0; res == 0 && i < content->files.size(); ++i) {
    const TItemContentFile& file = content->files[i];
    res = ExtractFile(file.mime, file.url, file.data);
  }
}

int32_t TExtractImagesTask::ExtractFile(std::u16string mime, const std::u16string& url,
                                        const std::string& bytes) {
  if (bytes.empty()) return 0;
  // The bytes are examined just when the declared type is wanted or missing. They can overrule a
  // wanted type, but a file declared as an unwanted type is skipped whatever it holds.
  if (Wanted(mime) || mime.empty()) {
    const std::u16string found = bytes.size() < 10
                                     ? std::u16string()
                                     : MimeFromSignature(std::string_view(bytes).substr(0, 512));
    if (!found.empty() && found != mime) mime = found;
  }
  if (!Wanted(mime)) return 0;
  const int32_t crc = ImageCRC(bytes);
  const auto size = static_cast<int32_t>(bytes.size());
  size_t index = 0;
  if (CrcList.Find(crc, size, index)) return 0;
  std::u16string name = FixExtForMime(mime, NameFromUrl(url));
  const std::u16string file = path + UniqueFileNameIn(path, name);
  const int error = WriteNewFile(file, bytes);
  if (error == 0) {
    // Recorded after the write succeeded, so the list holds just files that are on disk.
    CrcList.Add(crc, size, 0);
    return 0;
  }
  if (error == ENOSPC) return kExtractDiskFull;
  // Errors other than ENOSPC are judged by the space left: 0 bytes gives 5, 5000000 gives 4, and
  // 10485760 or more gives 3.
  const int64_t free = GetFreeDiskSpace(path);
  if (free == 0) return kExtractDiskFull;
  if (free < kLowDiskSpace) return kExtractDiskLow;
  return kExtractFail;
}

void TExtractImagesTask::GetResults(TOutParams& OutParams) {
  OutParams.SetProgress(TaskProgress(static_cast<int64_t>(ItemsIter), TotalItems));
  if (status == tsEnded) OutParams.SetIntegerResult(res);
}

}  // namespace sorvane
