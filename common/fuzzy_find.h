// The fuzzy address finder: a stored page links to its resources by the
// addresses they had on the web, which often differ slightly from those they
// were stored under (scheme, parameter order, "&amp;", ".htm" for ".html").
// It picks the candidate taken to mean the same resource and scores it.
// Also the map from stored pages' addresses to their show addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/item_id.h"

namespace sorvane {

class TItemContent;

// A set of candidate addresses the finder walks.
class TFuzzyFindData {
 public:
  virtual ~TFuzzyFindData() = default;

  // Starts again at the first candidate.
  virtual void ResetList() { ListIter = 0; }
  // The next candidate's address and index; false when none is left.
  virtual bool NextURL(std::u16string& url, int& index) = 0;
  // The index of a candidate whose address equals url exactly.
  virtual bool Find(const std::u16string& url, int& index) = 0;

  int ListIter = 0;
  // The candidates are files, which allows the ".htm"/".html" retry.
  bool IsFiles = false;
};

// Candidates over an item's content: 0 is the main file, k the k-th other file.
class TFFDataContent : public TFuzzyFindData {
 public:
  explicit TFFDataContent(const TItemContent& content);
  bool NextURL(std::u16string& url, int& index) override;
  bool Find(const std::u16string& url, int& index) override;

 private:
  const TItemContent& content_;
};

// Candidates over a category's items: candidate k is the item at list
// position k. The list is reached through its size and an address getter,
// so any item list can be searched.
class TFFDataItems : public TFuzzyFindData {
 public:
  using UrlAt = std::function<std::u16string(int position)>;
  TFFDataItems(int count, UrlAt url_at);
  bool NextURL(std::u16string& url, int& index) override;
  bool Find(const std::u16string& url, int& index) override;

 private:
  int count_;
  UrlAt url_at_;
};

// The index of the candidate taken to mean the sought address, or -1;
// score is 0 when nothing is found. host_tolerance lets an address without
// parameters match the same path on another sub-domain.
int FuzzyFindUrl(const std::u16string& url, TFuzzyFindData& data, double& score,
                 bool host_tolerance);

// The fuzzy finder over a fixed list of addresses (candidate i is urls[i]),
// indexed once so that a search walks only the candidates that can decide
// it: those that start with the sought address followed by one of "#=?@",
// and those that share its path up to its parameters or its folder. Gives
// what FuzzyFindUrl over the whole list gives, without host tolerance.
class TFuzzyUrlIndex {
 public:
  TFuzzyUrlIndex(std::vector<std::u16string> urls, bool is_files);
  int Find(const std::u16string& url, double& score) const;

 private:
  class TSubset;

  std::vector<std::u16string> urls_;
  bool is_files_;
  // The first candidate of each address.
  std::unordered_map<std::u16string, int> exact_;
  // The first candidate that continues an address with one of "#=?@".
  std::unordered_map<std::u16string, int> continued_;
  // Candidates by their compared path up to its first "?=@#", and by a
  // separator and a folder of that path which the separator follows.
  std::unordered_map<std::u16string, std::vector<int>> heads_;
  std::unordered_map<std::u16string, std::vector<int>> folders_;
};

// The port the show route is served on (the published loopback port).
void SetShowPort(int port);
int ShowPort();
// "http://localhost:<port>/show/"
std::u16string ShowRootUrl();
// The show root followed by "sorvane/index.htm".
std::u16string ShowIndexPageUrl();
// The show root, "item/", base id, "/", category id, "/", item id, "/".
std::u16string ItemShowUrl(const std::u16string& base_id, const TItemId& item_id);

// One stored page of a show list.
struct TShowItemData {
  TItemId ItemId;
  std::u16string ShowUrl;  // empty until first asked for
};

// Maps the addresses of a category's stored pages to their show addresses.
class TShowItemsList {
 public:
  explicit TShowItemsList(std::u16string base_id) : BaseId(std::move(base_id)) {}

  // Stored under url unless url is already present (the first item wins).
  void AddItem(const TItemId& item_id, const std::u16string& url);
  // The show address of the item stored under url; false when absent.
  bool GetShowUrl(const std::u16string& url, std::u16string& show_url);

  std::u16string BaseId;

 private:
  std::map<std::u16string, TShowItemData> items_;
};

}  // namespace sorvane
