// The page writer shared by the MHT and HTML exports: one stored page and
// its resources, each given a name inside the export (with duplicates found
// by size and checksum), their links rewritten to the exported copies or to
// the other exported pages of the same category, HTML pages prepared for
// offline viewing, and each file handed to the current output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

class TExporter;
class TItemData;

// Where WriteItemContent writes.
enum TOutputKind : uint8_t {
  okMHT = 0,
  okCHM = 1,
  okHTML = 3,
};

// value := RotateLeft32(value + byte, 1) over the bytes, from 0.
uint32_t DataChecksum(std::string_view bytes);

// The relative file path for an address: host and path, unescaped, each
// component a valid file name, "?" as "@", "%" as "_", "index.htm" for a
// folder, ".htm" for ".xml" and ".aspx" pages; long paths end in a hash.
std::u16string UrlToPath(std::u16string_view address);

// "https:" addresses stay; any other becomes "http://" + the address
// without its scheme.
std::u16string ExportAddress(std::u16string_view address);

// The extension of an HTML export's page file: the MIME type's, else ".htm".
std::u16string HtmlPageExt(std::u16string_view mime);

// Prepares an HTML text for offline viewing: the HTML 4.0 Transitional
// document type when it has none, the "zq: " title prefix of the main page
// dropped, and a script that silences the page's script errors.
std::string FixExportPage(const std::string& bytes, const std::u16string& address, bool isMain);

// Writes one page and its resources. name: for MHT the page address, for
// HTML the file base name relative to HTMLDir. Raises the writers' errors.
void WriteItemContent(TExporter& exp, const TItemData& data, const std::u16string& name,
                      TOutputKind kind);

}  // namespace sorvane
