/*
 * Keeps one process-wide vector of shared browser entries behind a single mutex. Registering looks
 * for an entry with the same browser before adding one, so a browser has one entry at a time.
 * Callers receive shared pointers, so an entry they hold outlives its removal from the list. The
 * pending address has its own lock inside the entry, apart from the list's lock.
 */
#include "client/core/browser_list.h"

#include <algorithm>
#include <vector>

namespace sorvane::client {

namespace {

std::mutex& ListLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::shared_ptr<TBrowserData>>& List() {
  static std::vector<std::shared_ptr<TBrowserData>> list;
  return list;
}

}  // namespace

void TBrowserData::SetNewUrl(std::u16string_view url) {
  std::lock_guard<std::mutex> lock(lock_);
  NewUrl_ = url;
}

std::u16string TBrowserData::NewUrl() const {
  std::lock_guard<std::mutex> lock(lock_);
  return NewUrl_;
}

std::shared_ptr<TBrowserData> RegisterBrowser(const TBrowserRef& ie, TConn* conn) {
  if (!ie) return nullptr;
  std::lock_guard<std::mutex> lock(ListLock());
  for (const auto& data : List()) {
    if (data->IE == ie) {
      data->conn = conn;
      return data;
    }
  }
  auto data = std::make_shared<TBrowserData>(ie);
  data->conn = conn;
  List().push_back(data);
  return data;
}

// The connection must match too: once another connection has registered the same browser, a late
// call from the former one removes nothing.
void UnregisterBrowser(const TBrowserRef& ie, const TConn* conn) {
  std::lock_guard<std::mutex> lock(ListLock());
  auto& list = List();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const auto& data) { return data->IE == ie && data->conn == conn; }),
             list.end());
}

std::shared_ptr<TBrowserData> FindBrowser(const TWebBrowser* ie) {
  std::lock_guard<std::mutex> lock(ListLock());
  for (const auto& data : List()) {
    if (data->IE.get() == ie) return data;
  }
  return nullptr;
}

int BrowserCount() {
  std::lock_guard<std::mutex> lock(ListLock());
  return static_cast<int>(List().size());
}

}  // namespace sorvane::client
