// Paste from the clipboard: the links, HTML or text the clipboard holds
// become pages the batch loader downloads, bookmarks, a new page, or an
// addition to the selected page. The decisions are Qt-free; the question
// is asked through a dialog the library's windows install.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/item_id.h"

namespace sorvane::client {
class TConn;
}

namespace sorvane::capture {

// The links at the start of the clipboard text: blank-separated tokens
// that begin with "http:" or "https:", up to the first that does not.
// Their escapes stay encoded (a decoded quote or line break would change
// the loader's command line or list file); a link holding a control
// character is left out.
std::vector<std::u16string> ClipboardLinks(std::u16string_view text);

// The loader's list file: a line per link, "<folder id> <link>" in UTF-8
// with CR LF.
std::string LoaderListFile(int32_t CatId, const std::vector<std::u16string>& links);
// The loader's parameters: "-d <folder id> <link> <width> <height> 1" for
// one link, "-dm <list file> <width> <height> 1" for several; each quoted
// so that the loader splits them back unchanged.
std::u16string LoaderParameters(int32_t CatId, const std::vector<std::u16string>& links,
                                const std::u16string& list_file, int32_t width, int32_t height);

// Text made safe inside HTML: "&", "<", ">" and '"' as entities.
std::string EscapeHtmlText(std::string_view text);
// The cut of a UTF-8 text to at most count bytes that splits no character.
std::string CutUtf8(std::string_view text, size_t count);

// A page made from the clipboard.
struct TClipboardPage {
  std::u16string url;
  std::u16string title;
  std::string html;
};
// From the clipboard's "HTML Format" bytes: the page without the
// description header and fragment markers, its source address and title.
// False when nothing is left.
bool PageFromHtmlFormat(std::string_view raw, TClipboardPage& page);
// From plain UTF-8 text: the title is its first line or sentence, cut
// to at most 80 bytes at a blank, else to 128; the text and the title are
// escaped in the page. False for an empty text.
bool PageFromText(std::string_view text, TClipboardPage& page);
std::string TitleFromText(std::string_view text);
// What an append adds: the fragment of the HTML Format (wrapped in a
// paragraph unless it starts with a tag), else the escaped text in one.
std::string AppendContent(std::string_view raw_html, std::string_view text, std::u16string& url);

// What the question shows and what the user chose.
struct TPasteQuestion {
  enum TChoice { rbPaste, rbBookmark, rbPage, rbAdd };
  // In: the clipboard and the selection.
  bool IsURL = false, IsHTML = false;
  bool HasItem = false, ItemHasContent = false;
  std::u16string FolderTitle, ItemTitle;
  // Shown: the four captions and whether each choice may be taken; the
  // two "text only" boxes.
  std::u16string captions[4];
  bool enabled[4] = {true, true, true, true};
  bool HTMLPageEnabled = false, HTMLPageChecked = true;
  bool HTMLEnabled = false, HTMLChecked = true;
  // Out: the choice.
  TChoice choice = rbPage;
};
// Fills the captions and the enabling from the inputs.
void PreparePasteQuestion(TPasteQuestion& question);
// A title as the captions show it: 21 characters and "..." from 25 on.
std::u16string ShortTitle(std::u16string_view title);

// The library's dialog: true for OK with the choice made in the question.
using TPasteDialog = std::function<bool(TPasteQuestion& question)>;
void SetPasteDialog(TPasteDialog dialog);

class TPasteWorker {
 public:
  explicit TPasteWorker(client::TConn& conn) : conn_(conn) {}
  void work();

 private:
  void Download(int32_t CatId);
  void Bookmarks(int32_t CatId);
  void Page(int32_t CatId, bool as_html);
  void Append(const TItemId& ItemId, bool as_html);

  client::TConn& conn_;
};

}  // namespace sorvane::capture
