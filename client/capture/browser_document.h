// What the capture code asks of a browser's documents, over the document
// model (platform/browser/document_model.h): the document or frame that
// holds the text selection and its text, the text before the root element,
// the base address, block elements; and the bitmap and memory helpers the
// savers share. A tab's documents come from the live page (live_page.h) or
// from a recorded snapshot.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/bitmap.h"
#include "platform/browser/document_model.h"

namespace sorvane::client {
class TWebBrowser;
}

namespace sorvane::capture {

using platform::browser::TDocument;
using platform::browser::TElement;
using platform::browser::TPageSnapshot;

// The document itself when its selection holds text, else the first of its
// frames' documents (in order, depth first) that does; null when none.
const TDocument* FindDocWithTextSelection(const TPageSnapshot& page, const TDocument& document);
// From the top document.
const TDocument* GetBrowserSelectedDoc(const TPageSnapshot& page);
// The index of the document shown at a point of the top document's
// viewport: that of the innermost frame whose element holds the point, 0
// (the top document) when no frame does.
int DocumentAtPoint(const TPageSnapshot& page, double x, double y);
// The selected text of the document or of the frame below it that holds
// the selection; empty without one.
std::u16string GetSelectionText(const TPageSnapshot& page, const TDocument& document);

// Each node before the root element (comments, doctype, elements) as its
// text, each followed by CR LF.
std::u16string GetTextBeforeHtml(const TDocument& document);
// The href of the last BASE element that has one; else the document's
// address without query and fragment, up to its last "/" or "\".
std::u16string GetDocumentBaseUrl(const TDocument& document);
// Display "block" or "list-item".
bool IsBlockElement(const TElement& element);

// Navigation of a tab (nothing for an empty address or a missing browser).
inline constexpr int32_t kNavOpenInNewWindow = 1;
inline constexpr int32_t kNavOpenInNewTab = 2048;
void BrowserNavigate(client::TWebBrowser* browser, std::u16string_view url, int32_t flags);
void NavigateInNewTab(client::TWebBrowser* browser, std::u16string_view url, int32_t flags);
// The address in a new window ("_blank").
void OpenURLInNewWindow(client::TWebBrowser* browser, std::u16string_view url);

// A copy scaled to fit the box keeping its aspect ratio when it is larger
// or force is set (neither side below 1); else an unchanged copy.
TBitmap ScaleBitmapToFit(const TBitmap& bitmap, int32_t max_width, int32_t max_height, bool force);

// The most a compressed Flash file may inflate to: its header may claim up
// to 4 GiB, and the page cache keeps at most 32 MiB of a file in memory.
inline constexpr size_t kMaxInflatedSize = 64u * 1024 * 1024;

// zlib inflation of a whole block. The output starts at the estimate
// (else the input's length rounded up to 256) and grows by that step; it
// ends with the stream or with the input. False and output empty on a
// data error or when more than limit bytes would come out.
bool InflateBuffer(std::string_view input, std::string& output, size_t estimate = 0,
                   size_t limit = kMaxInflatedSize);

// The page address a page saved by a browser names in its "saved from
// url=(nnnn)" comment before "<html"; empty unless it is an http or https
// address. Taken from the file's own text (its case kept).
std::u16string SavedFromUrl(std::string_view file_bytes);

}  // namespace sorvane::capture
