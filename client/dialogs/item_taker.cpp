/*
 * Answers requests for a stored item's files out of a private clone of its data. A lookup finds a
 * content file, Give copies it into a TContentItem, and the overloads with separate outputs pass
 * that on through Hand. Without a clone or a match the answer is false.
 */
#include "client/dialogs/item_taker.h"

#include "client/capture/video_sites.h"

namespace sorvane::client {
namespace {

bool Give(const TItemContentFile* file, TContentItem& item) {
  item = {};
  if (!file) return false;
  item.data = file->data;
  item.url = file->url;
  item.mime = file->mime;
  item.chset = file->chset;
  return true;
}

bool Hand(bool found, TContentItem& item, std::u16string& mime, std::string& data) {
  // On a miss data is emptied but mime keeps the caller's value. On a hit the bytes are moved out
  // of item, so only its other fields can be used afterwards; GetVideo still reads url.
  data.clear();
  if (!found) return false;
  mime = item.mime;
  data = std::move(item.data);
  return true;
}

}  // namespace

TItemTaker::TItemTaker(const TItemData* data) {
  if (!data) return;
  ItemData = data->clone();
  FIsData = ItemData != nullptr;
}

bool TItemTaker::GetFile(const std::u16string& url, TContentItem& item) {
  return Give(FIsData ? ItemData->content.FindFileWithURL(url) : nullptr, item);
}

bool TItemTaker::GetFuzzyFile(const std::u16string& url, TContentItem& item) {
  return Give(FIsData ? ItemData->content.FuzzyFindFileWithURL(url) : nullptr, item);
}

bool TItemTaker::GetVideo(capture::VideoSiteType kind, const std::u16string& key,
                          TContentItem& item) {
  item = {};
  if (!FIsData) return false;
  const int found = capture::FindCachedVideoIn(key, kind, ItemData->content.GetUrls(), {});
  if (found < 0) return false;
  const TItemContent& content = ItemData->content;
  // found is 0 for the main file and counts the others from 1: 2 means files[1]. With two other
  // files, a 3 is out of range and answers false.
  if (found == 0) return Give(&content.MainFile, item);
  if (static_cast<size_t>(found) > content.files.size()) return false;
  return Give(&content.files[static_cast<size_t>(found) - 1], item);
}

bool TItemTaker::GetFile(const std::u16string& url, std::u16string& mime, std::string& data) {
  TContentItem item;
  return Hand(GetFile(url, item), item, mime, data);
}

bool TItemTaker::GetFuzzyFile(const std::u16string& url, std::u16string& mime, std::string& data) {
  TContentItem item;
  return Hand(GetFuzzyFile(url, item), item, mime, data);
}

bool TItemTaker::GetVideo(capture::VideoSiteType kind, const std::u16string& key,
                          std::u16string& url, std::u16string& mime, std::string& data) {
  TContentItem item;
  if (!Hand(GetVideo(kind, key, item), item, mime, data)) return false;
  url = item.url;
  return true;
}

}  // namespace sorvane::client
