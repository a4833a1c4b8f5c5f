// Fill the batch loader's queue from what the user imports: an XBEL
// bookmark file, a ScrapBook collection or item folder, a tree of folders
// of saved pages, a single file or a web address.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "client/mainwindow/load_queue.h"

namespace sorvane::mainwindow {

// What the window lends the import: the dialog and the cancel test.
struct TImportOptions {
  std::u16string UserTitle;
  bool ShowDlgBefore = false;
  bool ShowDlgAfter = false;
  // Shows the Save dialog; false when the user cancels it.
  std::function<bool()> ShowSaveDialog;
  // Processes pending window events and answers whether the run was cancelled.
  std::function<bool()> Cancelled;
};

struct TImportOutcome {
  bool LoadMode = false;   // the path was a web address: one page is loaded
  bool ClearIurl = false;  // a folder import records no "-url" address
  bool ManyLinks = false;  // more than one job was queued
};

// True when the text is an XBEL document; the queue then holds its tree.
bool ReadXBEL(std::string_view text, TLoadQueue& queue);

// path: a local path or an address (see ImportPathArgument).
TImportOutcome ImportFromDisk(const std::string& path, TLoadQueue& queue,
                              const TImportOptions& options);

// One folder and its sub-folders, under the folder record parent_index.
void ImportFolder(const std::string& folder, int parent_index, TLoadQueue& queue,
                  const TImportOptions& options);

// A folder with "scrapbook.rdf"; true when it queued a page.
bool ReadScrapBookRDF(const std::string& folder, int parent_index, TLoadQueue& queue);
// An item folder with "index.dat" and "index.html"; true when it queued the page.
bool ReadScrapBookItem(const std::string& folder, int parent_index, bool with_folders,
                       TLoadQueue& queue);

// An item id of a collection may name only a folder right inside "data/".
bool IsSafeScrapBookId(std::string_view id);

}  // namespace sorvane::mainwindow
