// The settings of a compiled help file (title, default page, language,
// window layout) and the internal files the help viewer reads, written when
// the file ends: #ITBITS, #IDXHDR, #SYSTEM, #WINDOWS, the topic tables
// #URLSTR, #URLTBL and #TOPICS, the full-text index, the keyword and
// associative-link files, $OBJINST and the string table #STRINGS.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class TChmFile;

enum TChmTab : int32_t { ctTOC = 0, ctIndex = 1, ctSearch = 2, ctFavorites = 3 };
enum TChmTabPos : int32_t { ctpTop = 0, ctpLeft = 1, ctpBottom = 2 };

// The window definition; the offsets point into #STRINGS.
struct TChmWindows {
  int32_t WndNameOffset = 0;
  int32_t ValidOptions = 0x2442;
  int32_t Props = 0x2120;
  int32_t TitleOffset = 0;
  int32_t Style = 0;
  int32_t ExStyle = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t ShowState = 1;
  int32_t PaneWidth = 0;
  int32_t TocOffset = 0;
  int32_t IndexOffset = 0;
  int32_t TopicOffset = 0;
  int32_t HomeOffset = 0;
  int32_t Buttons = 0;
  int32_t PaneClosed = 0;
  int32_t DefaultTab = ctTOC;
  int32_t TabPos = ctpTop;
};

// The object-instance data of the search object: ours, of the designed
// sizes, with the code page and language at their fixed places.
std::string ObjInstData(int32_t lang_id, int32_t code_page);

// Keywords (UTF-8) with the topics that carry them, as the keyword index
// keeps them after pruning.
using TChmKeywords = std::map<std::string, std::vector<int>>;

// The three files of the keyword index: "BTree", "Map" and "Data".
struct TKeywordIndex {
  std::string btree;
  std::string map;
  std::string data;
};
TKeywordIndex BuildKeywordIndex(const TChmKeywords& keywords, int32_t code_page, int32_t lang_id);

// Drops keywords longer than 487 characters and those with a comma whose
// part before the first comma is no keyword itself.
TChmKeywords PruneKeywords(const TChmKeywords& keywords);

class TChmHeader {
 public:
  explicit TChmHeader(TChmFile& chm);

  void SetOnTop(bool on) { SetProp(0x2, on); }
  void SetRemember(bool on) { SetProp(0x40000, on); }
  void SetMenu(bool on) { SetProp(0x10000, on); }
  void SetToolbar(bool on) { SetProp(0x8000, !on); }
  void SetToolbarCaptions(bool on) { SetProp(0x40, !on); }
  void SetPaneFavTab(bool on) { SetProp(0x1000, on); }
  void SetPaneSearchTab(bool on) { SetProp(0x400, on); }
  void SetButtons(int32_t buttons);
  void SetBorder(bool on) { win_.ExStyle = on ? 0x200 : 0; }
  void SetMaximized(bool on) { win_.ShowState = on ? 3 : 1; }
  void SetPaneVisible(bool on) { win_.PaneClosed = on ? 0 : -1; }
  bool PaneVisible() const { return win_.PaneClosed == 0; }
  void SetPaneWidth(int32_t width) { win_.PaneWidth = width; }
  void SetLeft(int32_t left) { win_.Left = left; }
  void SetTop(int32_t top) { win_.Top = top; }
  void SetWidth(int32_t width) { win_.Width = width; }
  void SetHeight(int32_t height) { win_.Height = height; }
  void SetPaneDefaultTab(TChmTab tab) { win_.DefaultTab = tab; }
  void SetPaneTabPos(TChmTabPos pos) { win_.TabPos = pos; }
  // Both the topic and the home file.
  void SetDefaultFile(const std::string& file);
  // Also sets the code page.
  void SetLangID(uint16_t lang_id);
  uint16_t LangID() const { return lang_id_; }
  int32_t CodePage() const { return code_page_; }
  const TChmWindows& Window() const { return win_; }
  const std::string& Strings() const { return strings_; }

  bool PaneTocTab = false;
  bool PaneIndexTab = false;
  std::string Title;
  std::string Compiler = "Varnholt Sorvane";
  std::string WndName = "Main";
  // Creation time as a file time (100 ns since 1601, UTC).
  uint64_t TimeStamp = 0;

  // Starts the string table; after every property is set.
  void BeginHeaders();
  // Writes the internal files; after the last topic and page.
  void EndHeaders();

  // The string's offset in #STRINGS; 0 for an empty one or one of more
  // than 4095 bytes. A string never crosses a 4096-byte block.
  int32_t AddString(std::string_view text);
  // Appends DWORD 0, DWORD 0 and the text with a zero byte; the offset.
  static uint32_t AddUrlStr(std::string& stream, std::string_view text);

 private:
  void SetProp(int32_t bit, bool on) { win_.Props = on ? (win_.Props | bit) : (win_.Props & ~bit); }
  std::string IdxHdr(bool keywords) const;
  std::string System(const std::string& idxhdr, bool keywords) const;
  std::string Windows(bool keywords);
  void WriteTopicTables(bool keywords);

  TChmFile& chm_;
  TChmWindows win_;
  std::string topic_file_;
  std::string home_file_;
  uint16_t lang_id_ = 1033;
  int32_t code_page_ = 1252;
  std::string strings_;
};

}  // namespace sorvane
