/*
 * Turns the clipboard into downloads, bookmarks, a new page or an addition to an existing page.
 * work() reads the selection and the clipboard's formats, fills a TPasteQuestion, passes it to the
 * dialog set through SetPasteDialog and runs the one action the answer names. Each action reads
 * the clipboard again, lets the free functions above it build links or HTML, and hands the result
 * to the external loader or to the connection's SaveFace. The actions use conn_.ConnUtils without
 * a check, because work() has already returned if it is null. The dialog is shared by all workers
 * and guarded by dialog_lock.
 */
#include "client/capture/paste_worker.h"

#include <fstream>
#include <mutex>

#include "client/core/browser_helpers.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/host_info.h"
#include "client/core/srv_conn.h"
#include "common/file_functions.h"
#include "common/guid.h"
#include "common/html_helpers.h"
#include "common/interface_language.h"
#include "common/net_helpers.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/spawn.h"

namespace sorvane::capture {
namespace {

constexpr std::string_view kStartMarker = "<!--StartFragment-->";
constexpr std::string_view kEndMarker = "<!--EndFragment-->";
constexpr std::string_view kMeta =
    "<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";

// Guards the function object that Dialog() returns; callers of Dialog() must hold it.
std::mutex dialog_lock;
TPasteDialog& Dialog() {
  static TPasteDialog dialog;
  return dialog;
}

bool HasControlCharacter(std::u16string_view text) {
  for (char16_t ch : text)
    if (ch < 0x20 || (ch >= 0x7f && ch <= 0x9f)) return true;
  return false;
}

std::u16string Number(int64_t value) {
  return Utf8ToWide(std::to_string(value));
}

// A header number of the HTML Format; 0 when missing or no number.
size_t HeaderNumber(std::string_view raw, std::string_view name) {
  const std::string value = GetHeaderValue(raw, name);
  // Ten digits, at most 9999999999, fit a 64-bit size_t, so the sum below cannot overflow there.
  if (value.empty() || value.size() > 10) return 0;
  size_t number = 0;
  for (char ch : value) {
    if (ch < '0' || ch > '9') return 0;
    number = number * 10 + static_cast<size_t>(ch - '0');
  }
  return number;
}

// The fragment markers out: where the header's offsets point at them, else
// where they stand first.
std::string WithoutMarkers(std::string_view raw) {
  std::string text(raw);
  const size_t start = HeaderNumber(raw, "startfragment:");
  const size_t end = HeaderNumber(raw, "endfragment:");
  // StartFragment points just past its marker and EndFragment at the first byte of its own. With
  // start 120 and end 150, the 20-byte start marker must fill bytes 100 to 119 and the 18-byte end
  // marker bytes 150 to 167. The size checks come first, so that neither compare gets a position
  // outside the text and the subtraction cannot wrap below zero.
  const bool offsets_hold =
      start >= kStartMarker.size() && end >= start && end + kEndMarker.size() <= text.size() &&
      text.compare(end, kEndMarker.size(), kEndMarker) == 0 &&
      text.compare(start - kStartMarker.size(), kStartMarker.size(), kStartMarker) == 0;
  if (offsets_hold) {
    // The later marker goes first; erasing the start marker before it would shift the end offset
    // by 20.
    text.erase(end, kEndMarker.size());
    text.erase(start - kStartMarker.size(), kStartMarker.size());
    return text;
  }
  for (std::string_view marker : {kEndMarker, kStartMarker}) {
    const size_t at = text.find(marker);
    if (at != std::string::npos) text.erase(at, marker.size());
  }
  return text;
}

}  // namespace

// Collects the leading run of web links from text split at blanks and control characters up to 32.
// The first token that does not begin with a lower-case http: or https: ends the run, so two
// links, a word and a third link give two links. A link holding a control character is skipped
// without ending the run.
std::vector<std::u16string> ClipboardLinks(std::u16string_view text) {
  std::vector<std::u16string> links;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] <= 32) ++at;
    const size_t start = at;
    while (at < text.size() && text[at] > 32) ++at;
    if (start == at) break;
    std::u16string token(text.substr(start, at - start));
    if (!token.starts_with(u"http:") && !token.starts_with(u"https:")) break;
    // Escapes stay as they are: decoded, "%22" would end the quoted
    // argument and "%0D%0A" would start another list line.
    if (HasControlCharacter(token)) continue;
    CanonicalizeUrl(token, 0);
    // Checked again because canonicalizing may have changed the text.
    if (!HasControlCharacter(token)) links.push_back(std::move(token));
  }
  return links;
}

// One line per link, the folder's id first, so that a list of several links carries the folder
// that the -dm command line leaves out.
std::string LoaderListFile(int32_t CatId, const std::vector<std::u16string>& links) {
  std::string bytes;
  for (const std::u16string& link : links)
    bytes += std::to_string(CatId) + " " + WideToUtf8(link) + "\r\n";
  return bytes;
}

std::u16string LoaderParameters(int32_t CatId, const std::vector<std::u16string>& links,
                                const std::u16string& list_file, int32_t width, int32_t height) {
  // A single link travels on the command line with its folder, and list_file is ignored. Any other
  // count, zero included, refers to the list file.
  if (links.size() == 1)
    return platform::JoinCommandLineArguments(
        {u"-d", Number(CatId), links[0], Number(width), Number(height), u"1"});
  return platform::JoinCommandLineArguments(
      {u"-dm", list_file, Number(width), Number(height), u"1"});
}

std::string EscapeHtmlText(std::string_view text) {
  return EscapeHtml(text);
}

// Cuts to at most count bytes without splitting a character. For a text of a 1-byte, a 2-byte and
// a 3-byte character and count 4, byte 4 is inside the third character, so the cut moves back to 3
// and keeps the first two.
std::string CutUtf8(std::string_view text, size_t count) {
  if (text.size() <= count) return std::string(text);
  // Back over continuation bytes to the start of the character cut.
  while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
  return std::string(text.substr(0, count));
}

std::string TitleFromText(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
  std::string title(text.substr(start));
  const size_t lf = title.find('\n');
  const size_t cr = title.find('\r');
  // Whichever line end comes first closes the title, so CR, LF and CRLF texts all give their first
  // line without a trailing CR.
  if (cr != std::string::npos && (lf == std::string::npos || cr < lf)) {
    title.resize(cr);
  } else if (lf != std::string::npos) {
    title.resize(lf);
  }
  // A dot among the first ten bytes does not end the title: "Version 1.2 is out. More" has its
  // first dot at 9, so the cut falls at 18 and leaves "Version 1.2 is out".
  const size_t dot = title.size() > 10 ? title.find('.', 10) : std::string::npos;
  if (dot != std::string::npos) title.resize(dot);
  if (title.size() > 80) {
    // Over 80 bytes the title ends at the last space between 25 and 80. Without one it may stay
    // longer, up to 128 bytes.
    for (size_t at = 80; at >= 25; --at) {
      if (title[at] == ' ') {
        title.resize(at);
        break;
      }
    }
    if (title.size() > 80) title = CutUtf8(title, 128);
  }
  return title;
}

bool PageFromText(std::string_view text, TClipboardPage& page) {
  if (text.empty()) return false;
  const std::string title = TitleFromText(text);
  page.title = Utf8ToWide(title);
  // The title and body are escaped here, while page.title keeps the plain text.
  page.html = "<html>\r\n<head>\r\n<title>" + EscapeHtmlText(title) + "</title>\r\n" +
              std::string(kMeta) + "\r\n</head>\r\n<body>\r\n<p>" + EscapeHtmlText(text) +
              "</p>\r\n</body></html>";
  return true;
}

bool PageFromHtmlFormat(std::string_view raw, TClipboardPage& page) {
  if (raw.empty()) return false;
  // Set before the checks that can still fail, so a caller that then falls back to PageFromText
  // with the same page keeps this address.
  page.url = Utf8ToWide(GetHeaderValue(raw, "sourceurl:"));
  // The markers must go before the header is cut off, since the header's offsets count from the
  // start of the raw data.
  std::string html = WithoutMarkers(raw);
  const size_t first = html.find('<');
  if (first == std::string::npos) return false;
  html.erase(0, first);
  // Positions found in the lowered copy are used in html, so lowering must not change the length.
  const std::string lower = AsciiLower(html);
  const size_t open = lower.find("<title");
  const size_t close = lower.find("</title");
  if (open != std::string::npos && (close == std::string::npos || close > open)) {
    const size_t tag_end = html.find('>', open);
    if (tag_end != std::string::npos) {
      const size_t text_end = html.find('<', tag_end + 1);
      std::u16string title = Utf8ToWide(html.substr(
          tag_end + 1, (text_end == std::string::npos ? html.size() : text_end) - tag_end - 1));
      if (title.starts_with(u"zq: ")) title.erase(0, 4);
      page.title = std::move(title);
    }
  }
  page.html = std::move(html);
  return true;
}

// HTML is preferred; the text is used only when the fragment comes out empty, and url then still
// holds the HTML's source address. An empty result means there is nothing to append.
std::string AppendContent(std::string_view raw_html, std::string_view text, std::u16string& url) {
  std::string content;
  if (!raw_html.empty()) {
    url = Utf8ToWide(GetHeaderValue(raw_html, "sourceurl:"));
    content = client::ExtractClipboardFragment(raw_html);
    // A fragment that starts with bare text gets a paragraph of its own.
    if (!content.empty() && content[0] != '<') content = "<p>" + content + "</p>";
  }
  if (content.empty() && !text.empty()) content = "<p>" + EscapeHtmlText(text) + "</p>";
  return content;
}

std::u16string ShortTitle(std::u16string_view title) {
  // 25 units or more become 21 plus three dots, 24 in all; a title of 24 stays whole.
  if (title.size() >= 25) return std::u16string(title.substr(0, 21)) + u"...";
  return std::u16string(title);
}

void PreparePasteQuestion(TPasteQuestion& question) {
  const auto fill = [](int32_t id, std::u16string_view value) {
    std::u16string text = InterfaceString(id);
    const size_t at = text.find(u"%s");
    // Only the first placeholder is replaced, so a "%s" inside a title is left as it is.
    if (at != std::u16string::npos) text.replace(at, 2, value);
    return text;
  };
  const std::u16string folder = ShortTitle(question.FolderTitle);
  question.captions[TPasteQuestion::rbPaste] = fill(iLinkFold, folder);
  question.captions[TPasteQuestion::rbBookmark] = fill(iBookmarkFold, folder);
  question.captions[TPasteQuestion::rbPage] = fill(iItemFold, folder);
  if (question.HasItem) {
    question.captions[TPasteQuestion::rbAdd] = fill(iAppend, ShortTitle(question.ItemTitle));
  } else {
    // No page to name: the placeholder goes with its quotes.
    std::u16string text = InterfaceString(iAppend);
    size_t at = text.find(u"\"%s\"");
    if (at != std::u16string::npos) {
      text.erase(at, 4);
    } else if ((at = text.find(u"%s")) != std::u16string::npos) {
      text.erase(at, 2);
    }
    if ((at = text.find(u"%s")) != std::u16string::npos) text.erase(at, 2);
    question.captions[TPasteQuestion::rbAdd] = std::u16string(TrimView(std::u16string_view(text)));
  }
  question.enabled[TPasteQuestion::rbPaste] = question.IsURL;
  question.enabled[TPasteQuestion::rbBookmark] = question.IsURL;
  question.enabled[TPasteQuestion::rbPage] = true;
  question.HTMLPageEnabled = question.IsHTML;
  // A ticked box means plain text: work() passes the negated value as as_html. It starts ticked
  // when the clipboard has no HTML.
  question.HTMLPageChecked = !question.IsHTML;
  const bool can_add = question.HasItem && question.ItemHasContent;
  question.enabled[TPasteQuestion::rbAdd] = can_add;
  question.HTMLEnabled = can_add && question.IsHTML;
  question.HTMLChecked = !question.HTMLEnabled;
  // The new page is preselected because it is the one choice that is always enabled.
  question.choice = TPasteQuestion::rbPage;
}

void SetPasteDialog(TPasteDialog dialog) {
  std::lock_guard<std::mutex> guard(dialog_lock);
  Dialog() = std::move(dialog);
}

void TPasteWorker::work() {
  client::TCat* cat = nullptr;
  client::TItem* item = nullptr;
  if (conn_.ConnItems != nullptr) conn_.ConnItems->GetSelectedCatAndItem(cat, item);
  client::TConnUtils* utils = conn_.ConnUtils;
  if ((cat == nullptr && item == nullptr) || utils == nullptr) return;
  const bool is_url = utils->IsURLInClip();
  if (!is_url && !utils->IsTextInClip()) return;
  TPasteQuestion question;
  question.IsURL = is_url;
  question.IsHTML = utils->IsClipboardFormat(client::TClipboardFormat::cfHTML);
  int32_t CatId = 0;
  TItemId ItemId;
  // A selected folder wins over a selected item, which is then ignored. Ids and titles are copied
  // here, so neither pointer is used after the dialog returns.
  if (cat != nullptr) {
    question.FolderTitle = cat->title;
    CatId = cat->id;
  } else {
    client::TCat* folder = item->ContainerCat();
    question.FolderTitle = folder ? folder->title : u"";
    question.ItemTitle = item->title;
    question.HasItem = true;
    question.ItemHasContent = item->HasContent();
    ItemId = item->id;
    CatId = folder ? folder->id : 0;
  }
  PreparePasteQuestion(question);
  TPasteDialog dialog;
  {
    std::lock_guard<std::mutex> guard(dialog_lock);
    // Copied under the lock and called outside it, so an open dialog does not block
    // SetPasteDialog.
    dialog = Dialog();
  }
  if (!dialog || !dialog(question)) return;
  switch (question.choice) {
    case TPasteQuestion::rbPaste:
      // The answer comes from the dialog, so a choice that was offered as disabled is refused
      // here.
      if (question.enabled[TPasteQuestion::rbPaste]) Download(CatId);
      break;
    case TPasteQuestion::rbBookmark:
      if (question.enabled[TPasteQuestion::rbBookmark]) Bookmarks(CatId);
      break;
    case TPasteQuestion::rbPage:
      Page(CatId, !question.HTMLPageChecked);
      break;
    case TPasteQuestion::rbAdd:
      if (question.enabled[TPasteQuestion::rbAdd]) Append(ItemId, !question.HTMLChecked);
      break;
  }
}

void TPasteWorker::Download(int32_t CatId) {
  const std::vector<std::u16string> links = ClipboardLinks(conn_.ConnUtils->GetClipAsText());
  if (links.empty() || conn_.ZQSrv == nullptr) return;
  std::u16string list_file;
  if (links.size() > 1) {
    list_file = MakeTempFileName();
    if (list_file.empty()) return;
    std::ofstream out(WideToUtf8(list_file), std::ios::binary | std::ios::trunc);
    const std::string bytes = LoaderListFile(CatId, links);
    // Flushing before the test makes a failed write show up now, so the loader is not started on
    // an incomplete list. The stream closes at the end of this block, before the start.
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush()) return;
  }
  int32_t width = 0, height = 0;
  if (conn_.ConnClients != nullptr) conn_.ConnClients->GetIERect(width, height);
  conn_.ZQSrv->ShellExecute(u"open", Utf8ToWide(client::Host().LibraryFolder + "zqls"),
                            LoaderParameters(CatId, links, list_file, width, height), u"", 1);
}

void TPasteWorker::Bookmarks(int32_t CatId) {
  const std::vector<std::u16string> links = ClipboardLinks(conn_.ConnUtils->GetClipAsText());
  if (!links.empty() && conn_.SaveFace != nullptr) conn_.SaveFace->SaveBookmarks(CatId, links);
}

void TPasteWorker::Page(int32_t CatId, bool as_html) {
  TClipboardPage page;
  bool made = false;
  if (as_html) made = PageFromHtmlFormat(conn_.ConnUtils->GetClipAsHTML(), page);
  // Plain text also serves when HTML was asked for but held no tag.
  if (!made) made = PageFromText(WideToUtf8(conn_.ConnUtils->GetClipAsText()), page);
  if (!made || conn_.SaveFace == nullptr) return;
  // A page without a source gets a fresh GUID as its host, so that two such pages do not share an
  // address.
  if (page.url.empty()) page.url = u"http://" + NewGuidId() + u".note.qdzq/";
  conn_.SaveFace->SavePageFromClipboard(CatId, page.url, page.title, page.html);
}

void TPasteWorker::Append(const TItemId& ItemId, bool as_html) {
  if (!conn_.ConnUtils->IsTextInClip() || conn_.SaveFace == nullptr) return;
  std::u16string url;
  const std::string content =
      AppendContent(as_html ? conn_.ConnUtils->GetClipAsHTML() : std::string(),
                    WideToUtf8(conn_.ConnUtils->GetClipAsText()), url);
  if (!content.empty()) conn_.SaveFace->AppendHTML(ItemId, url, u"", content);
}

}  // namespace sorvane::capture
