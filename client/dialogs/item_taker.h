// The item taker over one stored item's data: the resource taker asks it
// first for the files of the item being shown or re-saved. It keeps a
// clone of the data, so later changes of the caller's record don't change
// what it answers.
#pragma once

#include <memory>
#include <string>

#include "client/capture/resource_taker.h"
#include "common/item_data.h"

namespace sorvane::client {

// One file handed out.
struct TContentItem {
  std::string data;
  std::u16string url;
  std::u16string mime;
  std::u16string chset;
};

class TItemTaker : public capture::TZQItemTaker {
 public:
  // Without data every question is answered false.
  explicit TItemTaker(const TItemData* data);

  bool IsData() override { return FIsData; }
  bool GetFile(const std::u16string& url, std::u16string& mime, std::string& data) override;
  bool GetFuzzyFile(const std::u16string& url, std::u16string& mime, std::string& data) override;
  bool GetVideo(capture::VideoSiteType kind, const std::u16string& key, std::u16string& url,
                std::u16string& mime, std::string& data) override;

  // The same with the whole file: the main file when url is the same page
  // (case and a lone fragment ignored), else the first other file of
  // exactly that address.
  bool GetFile(const std::u16string& url, TContentItem& item);
  bool GetFuzzyFile(const std::u16string& url, TContentItem& item);
  bool GetVideo(capture::VideoSiteType kind, const std::u16string& key, TContentItem& item);

 private:
  std::unique_ptr<TItemData> ItemData;
  bool FIsData = false;
};

}  // namespace sorvane::client
