// The viewer's own file, text and address helpers (it links neither the
// server nor the browser-side library).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::viewer {

// The running program's full file name.
std::string ProgramFile();
// The viewer's own private temporary folder (created, mode 0700, on first use).
std::string TempFolder();
// A new, empty, uniquely named file "zqf..." in TempFolder; empty on failure.
std::string TempFile();
// Deletes a file, also a read-only one; true on success.
bool DeleteFileForced(const std::string& name);
// Creates or overwrites the file with the bytes; 0, else the errno.
int WriteFileBytes(const std::string& name, const void* bytes, size_t count);
bool DirectoryExists(const std::string& name);
// Creates a folder and its missing parents; an empty or existing name is success.
bool CreateFolders(const std::string& name);

std::u16string UpperCase(std::u16string_view text);
std::u16string LowerCase(std::u16string_view text);
// 1-based position of pattern at or after from; -1 when none, pattern empty or from < 1.
int FindText(std::u16string_view pattern, std::u16string_view text, int from);
// Flag 1: every occurrence; flag 2: ignoring case.
inline constexpr int kReplaceAll = 1;
inline constexpr int kIgnoreCase = 2;
std::u16string ReplaceText(std::u16string_view text, std::u16string_view old_text,
                           std::u16string_view new_text, int flags);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// A whole file mapped read-only; empty when it cannot be mapped.
class TMappedFile {
 public:
  explicit TMappedFile(const std::string& name);
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace sorvane::viewer
