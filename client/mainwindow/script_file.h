// The files of the user scripts. Every file operation goes through the
// server's file requests (the library may run in a browser process that
// can't write files itself); a file opened for writing is written when it
// is closed.
#pragma once

#include <cstdint>
#include <string>

namespace sorvane::client::scripts {

enum class TFileMode : uint8_t { smWide = 0, smUTF = 1, smPlain = 2 };
// A script's mode number: values above 2 count as 2.
TFileMode FileModeFromNumber(int64_t number);

// UTF-16 little-endian (an odd last byte dropped), UTF-8, or the ANSI code
// page; none with a byte-order mark.
std::u16string DecodeFileText(const std::string& bytes, TFileMode mode);
std::string EncodeFileText(std::u16string_view text, TFileMode mode);

// The server's file requests as the scripts use them.
class TScriptFileServer {
 public:
  virtual ~TScriptFileServer() = default;
  // The server's result code: 0 when written.
  virtual int32_t WriteFile(const std::u16string& name, const std::string& bytes) = 0;
  virtual std::string ReadFile(const std::u16string& name) = 0;
  virtual bool FileExists(const std::u16string& name) = 0;
  virtual bool DeleteFile(const std::u16string& name) = 0;
  virtual void ShellOpen(const std::u16string& name, const std::u16string& parameters) = 0;
};

// One open file of a script.
class TSCFile {
 public:
  // Reading: the file's whole content is read at once.
  static TSCFile OpenForReading(TScriptFileServer& server, std::u16string name, TFileMode mode);
  static TSCFile CreateForWriting(TScriptFileServer& server, std::u16string name, TFileMode mode);

  void Write(std::u16string_view text);
  void WriteLn(std::u16string_view text);
  std::u16string Read();
  std::u16string ReadLn();
  bool Eof() const;
  // Writes and forgets the file; closing twice does nothing. A write the
  // server refused throws EScriptError "Error file write <result>" (the
  // data is dropped).
  void Close();

  bool InRead() const { return in_read_; }

 private:
  TSCFile(TScriptFileServer& server, std::u16string name, TFileMode mode, bool in_read)
      : server_(&server), name_(std::move(name)), mode_(mode), in_read_(in_read) {}

  TScriptFileServer* server_;
  std::u16string name_;
  TFileMode mode_;
  bool in_read_;
  std::u16string data_;
  size_t rpointer_ = 0;  // from 0
};

}  // namespace sorvane::client::scripts
