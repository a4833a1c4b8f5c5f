// Readers of the bookmark files other browsers keep: bookmark HTML files,
// Opera hotlists and folders of Internet shortcut (.URL) files. Every file
// is opened for reading only; a missing, damaged or oversized file gives
// what was read before the fault and an error line, never more.
#pragma once

#include <string>
#include <string_view>

#include "client/mainwindow/bookmark_tree.h"

namespace sorvane::mainwindow {

// The bookmark HTML format, read line by line: "<H3" opens a folder up to
// its "</DL", "<HR" is a separator, "<A " with "HREF" a bookmark.
TBookmarkRead ReadBookmarkHtml(const std::string& path);
TBookmarkRead ParseBookmarkHtml(std::string_view bytes);

// An Opera hotlist: "#FOLDER" and "#URL" entries with "NAME=" and "URL="
// lines; "-" ends a folder.
TBookmarkRead ReadOperaHotlist(const std::string& path);
TBookmarkRead ParseOperaHotlist(std::string_view bytes);

// A folder of shortcut files: its sub-folders first (sorted, each read in
// turn), then its "*.URL" files (sorted), captioned by their names.
TBookmarkRead ReadUrlFolder(const std::string& path);
// The address of one shortcut file's text: the rest of the first line that
// begins with "url=" (any case) after a line break; empty when there is none.
std::string UrlOfShortcut(std::string_view bytes);

// The whole file when it is a regular file no bigger than the bound; false
// with a reason otherwise.
bool ReadBookmarkFile(const std::string& path, std::string& bytes, std::string& error);

}  // namespace sorvane::mainwindow
