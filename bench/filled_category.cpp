/*
 * Finds the category's file by reading each pages.dat up to its first category record, then builds
 * the replacement in memory and writes it to that path.
 */
#include "bench/filled_category.h"

#include <filesystem>
#include <memory>

#include "common/string_functions.h"
#include "server/base/base_io.h"
#include "server/base/record_stream.h"

namespace sorvane::bench {

bool FillCategoryFile(const std::string& base, int32_t catId, int count) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    if (entry.path().filename() != "pages.dat") continue;
    TBaseStream reader(scRead, Utf8ToWide(entry.path().string()));
    std::unique_ptr<TCatCont> header;
    while (reader.okcreate() && !reader.Eof()) {
      auto record = reader.LoadClass();
      if (auto* cat = dynamic_cast<TCatCont*>(record.get())) {
        // Ownership moves to header; without the release both pointers would delete the object.
        record.release();
        header.reset(cat);
        break;
      }
    }
    if (!header || header->id != catId) continue;
    TBaseStream stream(scMemWrite, u"");
    WriteLastSaveRecord(stream);
    // The header read from disk keeps its other fields; the count must match the bookmarks written
    // below.
    header->ItemCount = count;
    stream.SaveClass(*header);
    for (int i = 1; i <= count; ++i) {
      TBookmarkCont mark;
      mark.id = i;
      mark.Title = Utf8ToWide("Bookmark " + std::to_string(i) + " &#233;t&#233;");
      mark.URL = Utf8ToWide("http://example.com/b" + std::to_string(i));
      // Dates step by one second: i = 3600 adds 3600 / 86400 of a day, an hour.
      mark.Date = 45000.5 + i / 86400.0;
      mark.IconMark = mkStandard;
      stream.SaveClass(mark);
    }
    return WriteDatFile(Utf8ToWide(entry.path().string()), stream.GetBufer());
  }
  return false;
}

}  // namespace sorvane::bench
