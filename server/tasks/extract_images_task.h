// Extracting the pictures, flash files and videos stored inside saved pages
// into a folder, each file once however many pages hold it: files count as
// the same when their checksum and size are equal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/item_id.h"
#include "server/tasks/long_tasks.h"

namespace sorvane {

// The checksum of a file's bytes: each byte added, then the sum rotated
// left by one bit.
int32_t ImageCRC(std::string_view bytes);

// (checksum, size) pairs in ascending order of the checksum.
class TCRCList {
 public:
  // Whether the pair exists; index is where such a pair belongs.
  bool Find(int32_t crc, int32_t size, size_t& index) const;
  // False when the pair exists already.
  bool Add(int32_t crc, int32_t size, intptr_t data);
  // The value stored with the pair at index; 0 outside the list.
  intptr_t Get(size_t index) const;
  void Clear();
  size_t count() const { return CRCs.size(); }

 private:
  std::vector<int32_t> CRCs;
  std::vector<int32_t> Sizes;
  std::vector<intptr_t> Datas;
};

class TExtractImagesTask : public TLongTask {
 public:
  TExtractImagesTask(TBase* base, const TInParams& InParams, std::u16string_view clientId);
  ~TExtractImagesTask() override;

  void GetResults(TOutParams& OutParams) override;
  void step() override;

  TItemIdsList ItemIds;
  std::u16string path;
  bool ExtrImages, ExtrFlashes, ExtrVideos, ExtrSubCats;
  TCRCList CrcList;
  int32_t TotalItems = 0;
  size_t ItemsIter = 0;
  // 0, or 3, 4 or 5 of the export results: failed, disk nearly full, full.
  int32_t res = 0;

 private:
  void VisitItem(const TItemId& ItemId);
  int32_t ExtractFile(std::u16string mime, const std::u16string& url, const std::string& bytes);
  bool Wanted(const std::u16string& mime) const;
  void ReleaseResources();

  bool ResourcesIsDeleted = false;
};

}  // namespace sorvane
