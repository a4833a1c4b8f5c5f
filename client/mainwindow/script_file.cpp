/*
 * Converts script text to file bytes and back, and buffers one open file in memory. A file opened
 * for reading is fetched and decoded in full at once, and the reads then move rpointer_ through
 * data_. A file opened for writing gathers its text in data_, which goes to the server, encoded,
 * in one request from Close. in_read_ is set when the file is opened: writes to a reading file do
 * nothing, and reads of a writing file give empty text.
 */
#include "client/mainwindow/script_file.h"

#include "client/mainwindow/script_values.h"
#include "common/string_functions.h"

namespace sorvane::client::scripts {
namespace {

constexpr int kAnsiCodePage = 1252;

}  // namespace

TFileMode FileModeFromNumber(int64_t number) {
  if (number <= 0) return TFileMode::smWide;
  if (number == 1) return TFileMode::smUTF;
  return TFileMode::smPlain;
}

std::u16string DecodeFileText(const std::string& bytes, TFileMode mode) {
  switch (mode) {
    case TFileMode::smWide: {
      std::u16string text(bytes.size() / 2, u'\0');
      // The casts to uint8_t keep a byte of 0x80 or more from sign-extending over the other half.
      // The bytes 41 04 give 0x0441.
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                        static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
      return text;
    }
    case TFileMode::smUTF:
      return Utf8ToWide(bytes);
    case TFileMode::smPlain:
      break;
  }
  return CodePageToWide(bytes, kAnsiCodePage);
}

std::string EncodeFileText(std::u16string_view text, TFileMode mode) {
  switch (mode) {
    case TFileMode::smWide: {
      std::string bytes;
      bytes.reserve(text.size() * 2);
      for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
      }
      return bytes;
    }
    case TFileMode::smUTF:
      return WideToUtf8(text);
    case TFileMode::smPlain:
      break;
  }
  return WideToCodePage(text, kAnsiCodePage);
}

TSCFile TSCFile::OpenForReading(TScriptFileServer& server, std::u16string name, TFileMode mode) {
  TSCFile file(server, std::move(name), mode, true);
  file.data_ = DecodeFileText(server.ReadFile(file.name_), mode);
  return file;
}

TSCFile TSCFile::CreateForWriting(TScriptFileServer& server, std::u16string name, TFileMode mode) {
  return TSCFile(server, std::move(name), mode, false);
}

void TSCFile::Write(std::u16string_view text) {
  if (!in_read_) data_ += text;
}

void TSCFile::WriteLn(std::u16string_view text) {
  if (in_read_) return;
  data_ += text;
  data_ += u"\r\n";
}

std::u16string TSCFile::Read() {
  if (!in_read_ || rpointer_ >= data_.size()) return {};
  std::u16string rest = data_.substr(rpointer_);
  rpointer_ = data_.size();
  return rest;
}

// An empty result may be a blank line or the end of the file; Eof tells them apart. CR, LF and CR
// LF each end a line: "a\r\nb" gives "a" with rpointer_ at 3, then "b" through Read.
std::u16string TSCFile::ReadLn() {
  if (!in_read_ || rpointer_ >= data_.size()) return {};
  const size_t end = data_.find_first_of(u"\r\n", rpointer_);
  if (end == std::u16string::npos) return Read();
  std::u16string line = data_.substr(rpointer_, end - rpointer_);
  rpointer_ = end + 1;
  if (data_[end] == u'\r' && rpointer_ < data_.size() && data_[rpointer_] == u'\n') ++rpointer_;
  return line;
}

bool TSCFile::Eof() const {
  return !in_read_ || rpointer_ >= data_.size();
}

void TSCFile::Close() {
  // The name marks the file as open. It is taken before the write, so a second Close returns at
  // once even when the first one threw.
  const std::u16string name = std::move(name_);
  name_.clear();
  if (name.empty()) return;
  std::u16string data = std::move(data_);
  data_.clear();
  if (in_read_) return;
  const int32_t result = server_->WriteFile(name, EncodeFileText(data, mode_));
  // The server's own result says why: this thread's last error knows
  // nothing of a write done in another process.
  if (result != 0) throw EScriptError(kExceptionCode, "Error file write " + std::to_string(result));
}

}  // namespace sorvane::client::scripts
