// A compiled help file being written: its named streams, topics, keywords,
// header with the system files, the words of its full-text index and, in
// TChmFileWithTOC, the table of contents "toc.hhc". The container itself is
// laid out by platform::ItsfWriter and built whole at the end, so a failure
// leaves no partial file behind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/itsf_writer.h"
#include "server/export/chm_header.h"
#include "server/export/chm_search_index.h"

namespace sorvane {

constexpr std::uint32_t kStgPathNotFound = 0x80030003;
constexpr std::uint32_t kStgFileAlreadyExists = 0x80030050;
constexpr std::uint32_t kStgInvalidName = 0x800300FC;

// The text of a storage result code.
std::string StorageErrorText(std::uint32_t code);

// True when the file is a compiled help container we can open for reading.
bool IsReadableChm(const std::string& path);

class TChmFile {
 public:
  // file_name: UTF-8 path of the container.
  explicit TChmFile(std::string file_name);
  virtual ~TChmFile();

  // 0 when the container can be made, else the failure (kStgPathNotFound
  // when the folder is missing); without success there is no header.
  std::uint32_t CreateRes() const { return create_res_; }
  const std::string& FileName() const { return file_name_; }
  // The name the file is meant to have; its name part goes into #SYSTEM.
  std::string RealFName;
  // Build the full-text index of the pages added with indexing on.
  bool FTSearch = false;

  // Null when the container could not be created.
  TChmHeader* Header() const { return header_.get(); }
  void BeginHeaders();
  void EndHeaders();

  // Adds a file to the root storage; throws std::runtime_error with
  // "Create stream "<file>\<name>": <reason>" when it is refused. With
  // index_it its text is indexed for the full-text search, decoded by
  // charset.
  void AddStream(const std::string& internal_file, std::string data, bool index_it = false,
                 std::string_view charset = {});
  // The internal files of the help viewer, stored uncompressed.
  void AddSystemFile(const std::string& internal_file, std::string data);
  int NewTopic(std::string title, std::string local);
  void AddKeyWord(std::string_view keyword);

  // The whole container.
  std::string Build() const;
  // Writes the container under FileName (temporary file, then rename).
  bool Save() const;

  // Indexes a page for the current topic.
  void FTIndex(std::string_view text, std::string_view charset);
  const TChmWords& Words() const { return words_; }

  const std::vector<std::string>& Titles() const { return titles_; }
  const std::vector<std::string>& Locals() const { return locals_; }
  const std::map<std::string, std::vector<int>>& KeyWords() const { return keywords_; }

 protected:
  std::string ToCodePage(std::u16string_view text) const;

 private:
  void Add(const std::string& internal_file, std::string data, platform::ItsfSection section);

  std::string file_name_;
  std::uint32_t create_res_ = 0;
  std::unique_ptr<TChmHeader> header_;
  TChmWords words_;
  platform::ItsfWriter writer_;
  std::vector<std::string> titles_;
  std::vector<std::string> locals_;
  std::map<std::string, std::vector<int>> keywords_;
};

class TChmFileWithTOC : public TChmFile {
 public:
  using TChmFile::TChmFile;

  void BeginTOC();
  int BeginFolder(std::u16string_view name, const std::string& local);
  void EndFolder();
  int AddPage(std::u16string_view name, const std::string& local);
  void EndTOC();
  int AddTopic(std::u16string_view name, const std::string& local);
  const std::string& Toc() const { return toc_; }

 private:
  int Entry(std::u16string_view name, const std::string& local);
  std::string toc_;
};

}  // namespace sorvane
