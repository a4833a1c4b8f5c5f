// The MHT file writer: one MIME message of type multipart/related whose
// parts are the files of the exported pages, each Base64-encoded and
// addressed by its Content-Location. It knows nothing of pages or links:
// the caller has already made the links point at the other parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/export/export_file.h"

namespace sorvane {

class TMHT {
 public:
  // Stores the subject and the output name; opens nothing.
  TMHT(std::u16string subj, std::u16string fname);
  // Closes a started file quietly; call Close to learn of write failures.
  ~TMHT();
  TMHT(const TMHT&) = delete;
  TMHT& operator=(const TMHT&) = delete;

  // Appends one part with the bytes, the address fn and the MIME type. The
  // first call creates the file and writes the message header with this
  // part's type as the root type. Raises EDiskFull or EExportWrite.
  void DoStream(std::string_view bytes, std::u16string_view fn, std::u16string_view mime);
  // Writes the closing delimiter and closes the file; nothing when no part
  // was written (and then no file exists). Raises as DoStream.
  void Close();

  bool Started() const { return started_; }
  const std::string& Boundary() const { return boundary_; }

  // The Subject value: the ANSI subject cut to 256 characters, or encoded
  // words of at most 45 UTF-8 bytes each.
  static std::string EncodeSubject(std::u16string_view subj);
  // The part name of a location: cut before "?", after the last "/".
  static std::u16string PartName(std::u16string_view location);

 private:
  void BeginFile(std::u16string_view mime);
  void EndFile();

  TExportFile file_;
  std::u16string MHTName;
  std::u16string subj;
  std::string boundary_;
  bool started_ = false;
  bool closed_ = false;
};

}  // namespace sorvane
