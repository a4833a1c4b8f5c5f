// The archive appended to the viewer's file, opened once at start: its
// member list, and the category tree of a category archive or the single
// page of an item archive; members are extracted on demand.
#pragma once

#include <string>

#include "viewer/archive_data.h"
#include "viewer/zip_reader.h"

namespace sorvane::viewer {

class TViewerArchive {
 public:
  // kZipNoMore when the listing is good and the archive holds "cats.dat"
  // or "files.dat"; else the code of what went wrong (kZipNoArchive for a
  // good listing of neither).
  int Open(const std::string& file);
  // The member's bytes; code receives the extraction's result.
  std::string Member(const std::string& name, int& code) const;
  // Loads the category's pages from its "pages.dat" (once; a missing one
  // leaves it without pages).
  void LoadPages(TCatC& cat) const;
  // The page's "files.dat", read into the table; false when it is missing
  // or damaged.
  bool ShowPage(const TPageC& page, TViewTable& table) const;

  const TMemberList& members() const { return members_; }
  TCatListC& cats() { return cats_; }
  const TCatListC& cats() const { return cats_; }
  bool item_archive() const { return item_archive_; }

 private:
  std::string file_;
  TMemberList members_;
  TCatListC cats_;
  bool item_archive_ = false;
};

}  // namespace sorvane::viewer
