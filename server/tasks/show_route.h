// The route "show": stored pages and bookmarks of the open base, item
// thumbnails, the web interface of the program's "html" folder, the help
// documents of its "Docs" folder and the list of browser helper objects.
// Runs on connection threads; whatever needs the base goes through the task
// thread and waits for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/date_helpers.h"
#include "common/item_id.h"
#include "common/server_state.h"
#include "server/tasks/listeners.h"

namespace sorvane {

// One show message: takes the path segment by segment and fills the reply.
class TShowHandler {
 public:
  // query: the path after "show/"; since: If-Modified-Since, -1 when none.
  TShowHandler(std::string_view query, TDateTime since);

  void work();
  TShowReply reply() const&;
  // The reply with the handler's texts moved into it.
  TShowReply reply() &&;

  std::string CurQuery;
  TDateTime since = -1;
  bool IsSlash = false;
  std::string action;
  std::u16string QueryBaseId;
  TItemId ItemId;
  std::u16string BaseId;
  TBaseStatus BaseStatus = bsNotStarted;
  int status = 404;
  std::string data;
  std::string mime;
  std::string chset;
  std::string location;
  TDateTime LastModified = -1;

 private:
  std::string NextSegment();
  bool ReadItemAddress();
  void ReadBaseStatus();
  void Redirect(std::u16string_view url);
  void DoItem();
  void DoBookmark();
  void DoThumbnail();
  void DoInterface();
  void DoDocument();
  void DoBhoList();
  void DoCatGallery();
  // The file CurQuery of the item ItemId of the open base.
  void ItemFile();
};

// One file of the web interface.
class TJsInterfaceData {
 public:
  // path: what follows "sorvane/", UTF-8, possibly %XX-escaped.
  void work(std::string_view path);

  int status = 404;
  std::string data;
  std::string mime;
  std::string chset;

 private:
  void AddonsScripts(const std::string& folder);
  void FillDataPlaces();
  void JoinDevScripts(const std::string& folder);
};

// The gallery page of a category of the open base, as the request
// getcatgallery gives it; "cat/<base id>/<category id>/" [+ "index.html"].
std::string CatGalleryTask(const std::u16string& base_id, int32_t cat_id);

// The handler the listeners call: install it with SetShowRoute(ShowRoute).
TShowReply ShowRoute(std::string_view query, TDateTime since);

// Internal jobs on the task thread, waited for.
bool AddItemToShowCacheTask(const std::u16string& base_id, const TItemId& item_id);
bool ItemThumbnailTask(const std::u16string& base_id, const TItemId& item_id, TDateTime since,
                       bool& modified, std::string& bytes, TDateTime& lastModified);
// The reply object {"result", "data"} of the named request, run with only
// an empty "baseId", written indented.
std::string RequestJsonByName(std::string_view name);

// The folder that holds "html/" and "Docs/" (UTF-8, no trailing "/"): the
// program folder unless one was set; an empty folder restores it.
void SetShowProgramFolder(std::string folder);
std::string ShowProgramFolder();

// A relative, %XX-escaped path cleaned for a folder of the program: cut at
// "?" and "#", empty_name when nothing is left, decoded, lower-cased (ASCII),
// "\" made "/". Empty when it would leave the folder: a "." or ".."
// segment, a rooted path, a drive, a control byte.
std::string CleanShowPath(std::string_view path, std::string_view empty_name);
// The full path of an existing, non-empty regular file named by the cleaned
// path inside folder, after following links; empty when it is missing or
// lies outside the folder.
std::string FileInsideFolder(const std::string& folder, const std::string& cleaned);

}  // namespace sorvane
