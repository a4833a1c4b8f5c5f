// A compiled help file being written: its named streams, topics, keywords
// and, in TChmFileWithTOC, the table of contents "toc.hhc". The container
// itself is laid out by platform::ItsfWriter and written whole at Save, so a
// failure leaves no partial file behind.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/itsf_writer.h"

namespace sorvane {

constexpr std::uint32_t kStgPathNotFound = 0x80030003;
constexpr std::uint32_t kStgFileAlreadyExists = 0x80030050;
constexpr std::uint32_t kStgInvalidName = 0x800300FC;

// The text of a storage result code.
std::string StorageErrorText(std::uint32_t code);

class TChmFile {
 public:
  // code_page: the help file's code page, for titles.
  explicit TChmFile(std::string file_name, int code_page = 1252);
  virtual ~TChmFile() = default;

  // 0 when the container can be made, else the failure (kStgPathNotFound
  // when the folder is missing).
  std::uint32_t CreateRes() const { return create_res_; }
  const std::string& FileName() const { return file_name_; }
  std::string RealFName;

  // Adds a file to the root storage; throws std::runtime_error with
  // "Create stream "<file>\<name>": <reason>" when it is refused.
  void AddStream(const std::string& internal_file, std::string data,
                 platform::ItsfSection section = platform::ItsfSection::Compressed);
  int NewTopic(std::string title, std::string local);
  void AddKeyWord(std::string_view keyword);

  // Writes the container under FileName (temporary file, then rename).
  bool Save() const;

  const std::vector<std::string>& Titles() const { return titles_; }
  const std::vector<std::string>& Locals() const { return locals_; }
  const std::map<std::string, std::vector<int>>& KeyWords() const { return keywords_; }

 protected:
  std::string ToCodePage(std::u16string_view text) const;

 private:
  std::string file_name_;
  int code_page_;
  std::uint32_t create_res_ = 0;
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
