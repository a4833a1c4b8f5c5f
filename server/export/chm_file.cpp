/*
 * Gathers the parts of a help container in memory: streams go to writer_, topics to the parallel
 * lists titles_ and locals_, and words to words_. A topic is known by its position in those lists,
 * and text and keywords attach to the newest one, so NewTopic has to come first. TChmFileWithTOC
 * writes the contents page in step with the topics. BeginHeaders comes before the pages,
 * EndHeaders after them, and Build or Save last.
 */
#include "server/export/chm_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/code_pages.h"
#include "platform/safe_file.h"

namespace sorvane {
namespace {

// Text of nothing but blanks gives an empty string.
std::string Trim(std::string_view text) {
  std::size_t from = text.find_first_not_of(" \t\r\n");
  if (from == std::string_view::npos) return {};
  std::size_t to = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(from, to - from + 1));
}

// "a/b.chm" gives "a", "b.chm" gives "." and "/b.chm" gives "/". The last two cases keep the
// folder from being an empty path, for which stat fails.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Add puts this text into its exception, for a name that is taken and for one the writer refuses.
// Codes without a case read "Unknown error".
std::string StorageErrorText(std::uint32_t code) {
  switch (code) {
    case 0x8000000A:
      return "Part or all of the necessary data is currently unavailable";
    case 0x80030001:
      return "The specified combination of mode flags is not supported";
    case 0x80030002:
      return "The object with the specified name does not exist";
    case 0x80030004:
      return "The storage object was not created because there are too many open files";
    case 0x80030005:
      return "Access denied";
    case 0x80030008:
      return "The storage object was not created due to a lack of memory";
    case 0x80030009:
      return "The pointer specified for the storage object was not valid";
    case 0x80030020:
    case 0x80030021:
      return "Access denied because another caller has the file open and locked";
    case 0x80030050:
      return "The name specified for the storage object already exists";
    case 0x80030057:
      return "One of the parameters was not valid";
    case 0x800300FC:
      return "Not a valid name value";
    case 0x800300FF:
      return "The value specified for the mode flag is not a valid";
    case 0x80030102:
      return "The storage object has been invalidated by a revert operation";
    default:
      return "Unknown error";
  }
}

// Looks at the first 12 bytes only: the signature, then the little-endian number 3 (03 00 00 00).
// A shorter file fails the read and gives false.
bool IsReadableChm(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char head[12] = {};
  if (!file.read(head, sizeof(head))) return false;
  return std::string_view(head, 4) == "ITSF" && head[4] == 3 && head[5] == 0 && head[6] == 0 &&
         head[7] == 0;
}

// RealFName is declared before file_name_ and so is copied before the parameter is moved from;
// swapping the declarations would leave it without the name. Only the folder is tested here, the
// file itself is not opened.
TChmFile::TChmFile(std::string file_name) : RealFName(file_name), file_name_(std::move(file_name)) {
  struct stat info;
  if (stat(FolderOf(file_name_).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    create_res_ = kStgPathNotFound;
    return;
  }
  header_ = std::make_unique<TChmHeader>(*this);
}

TChmFile::~TChmFile() = default;

void TChmFile::BeginHeaders() {
  if (!header_) return;
  // The writer gets the language once, here, so SetLangID has to come earlier.
  writer_.SetLanguageId(header_->LangID());
  header_->BeginHeaders();
}

void TChmFile::EndHeaders() {
  if (header_) header_->EndHeaders();
}

void TChmFile::AddStream(const std::string& internal_file, std::string data, bool index_it,
                         std::string_view charset) {
  // Indexing comes first because Add moves the data away.
  if (index_it && FTSearch) FTIndex(data, charset);
  Add(internal_file, std::move(data), platform::ItsfSection::Compressed);
}

void TChmFile::AddSystemFile(const std::string& internal_file, std::string data) {
  Add(internal_file, std::move(data), platform::ItsfSection::Uncompressed);
}

// After three NewTopic calls the words go to topic 2. Without a topic the text is ignored, as
// there is nothing to credit it to. The text is brought into the header's code page before it is
// split into words.
void TChmFile::FTIndex(std::string_view text, std::string_view charset) {
  if (!FTSearch || text.empty() || titles_.empty()) return;
  const int code_page = header_ ? header_->CodePage() : platform::kCodePageAnsi;
  const std::string page = DecodeToCodePage(text, charset, code_page);
  if (page.empty()) return;
  words_.IndexPage(page, static_cast<int32_t>(titles_.size()) - 1);
}

// Names are stored with a leading slash, "toc.hhc" as "/toc.hhc". A second stream of the same name
// is refused, not replaced.
void TChmFile::Add(const std::string& internal_file, std::string data,
                   platform::ItsfSection section) {
  std::string name = "/" + internal_file;
  std::uint32_t code = 0;
  if (writer_.Has(name))
    code = kStgFileAlreadyExists;
  else if (!writer_.AddFile(name, std::move(data), section))
    code = kStgInvalidName;
  if (code != 0)
    throw std::runtime_error("Create stream \"" + file_name_ + "\\" + internal_file +
                             "\": " + StorageErrorText(code));
}

// The two lists and words_ must grow together, since the returned index is used for each of them.
int TChmFile::NewTopic(std::string title, std::string local) {
  titles_.push_back(std::move(title));
  locals_.push_back(std::move(local));
  words_.NewTopic();
  return static_cast<int>(titles_.size()) - 1;
}

// Needs a topic first, as the keyword is filed under the newest one. "a,b , c" becomes "a, b, c";
// KeywordHead relies on that comma and single space. Using a keyword again appends another topic
// to its list.
void TChmFile::AddKeyWord(std::string_view keyword) {
  // Each comma-separated part trimmed, the parts joined with ", ".
  std::string normal;
  std::size_t from = 0;
  for (std::size_t comma; (comma = keyword.find(',', from)) != std::string_view::npos;
       from = comma + 1)
    normal += Trim(keyword.substr(from, comma - from)) + ", ";
  normal += Trim(keyword.substr(from));
  keywords_[normal].push_back(static_cast<int>(titles_.size()) - 1);
}

std::string TChmFile::Build() const {
  return writer_.Build();
}

bool TChmFile::Save() const {
  if (create_res_ != 0) return false;
  // An export is the user's document, not the base's: readable as before.
  return platform::SaveFileSafely(file_name_, writer_.Build(), 0644);
}

std::string TChmFile::ToCodePage(std::u16string_view text) const {
  const int code_page = header_ ? header_->CodePage() : 0;
  return platform::Utf16ToCodePage(text, code_page == 0 ? platform::kCodePageAnsi : code_page);
}

// Starts the contents anew and opens the outer list, which EndTOC closes.
void TChmFileWithTOC::BeginTOC() {
  toc_ =
      "<HTML>\r\n<HEAD>\r\n<meta name=\"GENERATOR\" content=\"Varnholt Sorvane\">\r\n"
      "</HEAD><BODY>\r\n<OBJECT type=\"text/site properties\">\r\n"
      "  <param name=\"ImageType\" value=\"Folder\">\r\n</OBJECT>\r\n<UL>\r\n";
}

// Writes the contents entry and makes its topic in one step, which keeps contents order and topic
// order the same. Double quotes are escaped in the entry because they would end the attribute; the
// topic title keeps them. With an empty local the entry has no target.
int TChmFileWithTOC::Entry(std::u16string_view name, const std::string& local) {
  std::string title = ToCodePage(name);
  std::string quoted;
  for (char c : title) quoted += c == '"' ? std::string("&quot;") : std::string(1, c);
  toc_ += "<LI> <OBJECT type=\"text/sitemap\">\r\n";
  toc_ += "<param name=\"Name\" value=\"" + quoted + "\">\r\n";
  if (!local.empty()) toc_ += "<param name=\"Local\" value=\"" + local + "\">\r\n";
  toc_ += "</OBJECT>\r\n";
  return NewTopic(title, local);
}

// Opens a nested list under the entry; each call needs its EndFolder.
int TChmFileWithTOC::BeginFolder(std::u16string_view name, const std::string& local) {
  int topic = Entry(name, local);
  toc_ += "<UL>\r\n";
  return topic;
}

void TChmFileWithTOC::EndFolder() {
  toc_ += "</UL>\r\n";
}

int TChmFileWithTOC::AddPage(std::u16string_view name, const std::string& local) {
  return Entry(name, local);
}

// The contents file is stored unindexed and becomes a topic with an empty title. That topic must
// follow the pages, because WriteTopicTables tells pages from other topics by position.
void TChmFileWithTOC::EndTOC() {
  toc_ += "</UL>\r\n</BODY></HTML>\r\n";
  AddStream("toc.hhc", toc_);
  NewTopic("", "toc.hhc");
}

// Makes a topic without a contents entry, as the single-item export needs.
int TChmFileWithTOC::AddTopic(std::u16string_view name, const std::string& local) {
  return NewTopic(ToCodePage(name), local);
}

}  // namespace sorvane
