// Takes the text out of a stored PDF file: the strings of the text objects
// of its deflated content streams, with line and word breaks guessed from
// the positioning operators. Enough for searching, not for display.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvane {

// What one stream may inflate to, and all streams of one file together;
// larger streams are skipped, and the extraction stops at the total, so a
// small crafted file can't exhaust memory.
constexpr size_t kPdfMaxStreamSize = size_t{64} << 20;
constexpr size_t kPdfMaxTotalSize = size_t{256} << 20;

// The collected 8-bit text; empty when nothing could be read.
std::string PDFExtract(std::string_view pdf, size_t maxStream = kPdfMaxStreamSize,
                       size_t maxTotal = kPdfMaxTotalSize);

}  // namespace sorvane
