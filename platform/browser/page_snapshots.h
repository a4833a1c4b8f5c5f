// zqweb's side of the page access seam (page_access.h): takes a tab's
// document snapshot over the process's DevTools channel, runs the savers'
// writes, reads the resources its frames show and draws its view into a
// picture. A tab's frames in other processes are reached through sessions
// of their own. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/page_access.h"

class QWebEnginePage;
class QJsonObject;

namespace sorvane::platform::browser {

class TDevToolsChannel;

class TPageSnapshots : public TPageAccess {
 public:
  // The page of a tab id, null when there is no such tab.
  using TPageOf = std::function<QWebEnginePage*(TabId)>;

  TPageSnapshots(TDevToolsChannel& channel, TPageOf page_of);
  TPageSnapshots(const TPageSnapshots&) = delete;
  TPageSnapshots& operator=(const TPageSnapshots&) = delete;

  std::optional<std::string> Snapshot(TabId tab, std::string* error) override;
  std::optional<std::string> RunScript(TabId tab, const std::string& frame_id,
                                       const std::string& script, std::string* error) override;
  bool ResourceContent(TabId tab, const std::string& url, std::string& mime,
                       std::string& bytes) override;
  std::optional<TViewPicture> ViewPicture(TabId tab, std::string* error) override;

  // How long one command (or script in a tab) and one document's snapshot
  // script may take; 10 s and 30 s unless a test shortens them.
  void SetDeadlines(std::chrono::milliseconds command, std::chrono::milliseconds read);

 private:
  // One frame of a tab and the session that reaches it.
  struct TFrame {
    std::string id;
    std::string parent_id;
    std::string session;
  };

  std::optional<std::string> TargetOf(TabId tab, std::string* error);
  std::optional<std::string> SessionOf(const std::string& target_id, std::string* error);
  // The tab's frames: its own process's first, then those in other
  // processes whose parent is one of them.
  std::vector<TFrame> FramesOf(const std::string& target_id, const std::string& session);
  std::optional<int> ContextOf(const TFrame& frame, std::string* error);
  std::optional<QJsonObject> ReadDocument(const TFrame& frame, const std::string& token,
                                          std::string* error);
  int OwnerIndex(const TFrame& parent, const std::string& child_id);
  std::optional<QJsonObject> Command(const std::string& method, const QJsonObject& params,
                                     const std::string& session, std::string* error);

  TDevToolsChannel& channel_;
  TPageOf page_of_;
  std::map<TabId, std::string> targets_;         // tab -> its page target
  std::map<std::string, std::string> sessions_;  // target -> our session
  std::map<TabId, std::vector<TFrame>> frames_;  // of the tab's last snapshot
  uint64_t snapshots_ = 0;
  std::chrono::milliseconds command_deadline_;
  std::chrono::milliseconds read_deadline_;
};

}  // namespace sorvane::platform::browser
