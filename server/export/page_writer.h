// The page writer shared by the MHT and HTML exports: one stored page and
// its resources, each given a name inside the export (with duplicates found
// by size and checksum), their links rewritten to the exported copies or to
// the other exported pages of the same category, HTML pages prepared for
// offline viewing, and each file handed to the current output.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sorvane {

class TExporter;
class TItemData;
class TPageWriter;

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

// Threads that rewrite the links of pages while the export's own thread
// reads and writes others.
class TRewriteThreads {
 public:
  // One thread per core besides the export's own, at least one.
  TRewriteThreads();
  // Ends the threads once the work given them is done.
  ~TRewriteThreads();
  TRewriteThreads(const TRewriteThreads&) = delete;
  TRewriteThreads& operator=(const TRewriteThreads&) = delete;

  size_t size() const { return threads_.size(); }
  // Runs work on one of the threads; the future raises what work raised.
  std::future<void> Run(std::function<void()> work);

 private:
  void Serve();
  void Stop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<void()>> work_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The HTML pages of one category, written as WriteItemContent writes them
// and in the order they were added, while the threads rewrite the links of
// the pages that come next. Used by the export's own thread only; the
// export's items must stay as they are until Flush.
class TPageQueue {
 public:
  TPageQueue(TExporter& exp, TRewriteThreads& threads);
  // Waits for the rewriting of the pages not written; writes none of them.
  ~TPageQueue();
  TPageQueue(const TPageQueue&) = delete;
  TPageQueue& operator=(const TPageQueue&) = delete;

  // Names the page's files now (name: its base name in HTMLDir) and writes
  // it at the latest at Flush; before runs right before its first file is
  // written. Raises the writers' errors, of this page or an earlier one.
  void Add(std::unique_ptr<TItemData> data, const std::u16string& name,
           std::function<void()> before);
  // Writes every page added. Raises as Add.
  void Flush();

 private:
  struct TPage;
  void PutFirst();

  TExporter& exp_;
  TRewriteThreads& threads_;
  std::deque<std::shared_ptr<TPage>> pages_;
};

}  // namespace sorvane
