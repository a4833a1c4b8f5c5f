// The values the long-task, export and restore requests of the request
// proxy exchange with the server by number.
#pragma once

#include <cstdint>

namespace sorvane::client {

// The kind of an export file.
enum ArchType : int32_t {
  atMHT = 0,
  atCHM = 1,
  atEXE = 2,
  atHTML = 3,
  atXML = 4,
  atXBEL = 5,
};

// What an export covers.
enum TExportType : int32_t {
  etItem = 0,
  etCat = 1,
  etList = 2,
  etToDisk = 3,
};

// The outcome of an export or of saving page elements.
enum ExportResult : int32_t {
  exrOk = 0,
  exrChmFail = 1,
  exrHTMLPath = 2,
  exrFail = 3,
  exrDisk = 4,
  exrDiskFull = 5,
};

// What a category node stands for.
enum class TNodeType : uint8_t { ntCat = 0, ntItem = 1 };

// The state of a long task after one poll.
struct TTaskPoll {
  bool ended = false;
  int32_t progress = 0;
};

}  // namespace sorvane::client
