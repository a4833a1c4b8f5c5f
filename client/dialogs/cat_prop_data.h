// The decisions of the folder properties dialog, free of any toolkit:
// which properties a folder lets the user change, how its size and counts
// read, the size task's one cancel, and the requests OK sends in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane::client {

class TCat;

struct TCatPropRights {
  // The top folder and the automatic date folders keep their title.
  bool TitleReadOnly = false;
  // The folders 1, 3 and 5 keep their icon and comment.
  bool IconAndCommentReadOnly = false;
};
TCatPropRights CatPropRights(const TCat* cat);

// Up to 1024 bytes the grouped number and "bytes"; above, the size in
// units with the grouped number in parentheses.
std::u16string CatSizeText(int64_t size);
// "%s Pages, %s Folders" with the grouped counts.
std::u16string CatContainsText(int32_t pages, int32_t folders);

// The server's size task as the dialog sees it: polled until it ends,
// cancelled once when the dialog closes before.
class TCatSizeTask {
 public:
  void Started(int32_t task_id) {
    taskId = task_id;
    running_ = task_id > 0;
  }
  void Polled(bool ended) {
    if (ended) running_ = false;
  }
  bool Running() const { return running_; }
  // True once, when a cancel is to be sent for a task still running.
  bool TakeCancel() {
    if (!running_) return false;
    running_ = false;
    return true;
  }
  int32_t taskId = 0;

 private:
  bool running_ = false;
};

// One request of OK.
struct TCatChange {
  enum Kind { Title, Icon, Comment } kind;
  std::u16string value;  // the title, the icon's data address ("" removes it), the comment
};

// What OK sends, in order: the title (waiting for its answer), then the
// icon and the comment. Nothing changed: nothing at all.
struct TCatPropEdits {
  std::u16string title;  // as typed
  std::u16string comment;
  bool NewIcon = false;
  bool DeleteIcon = false;
  std::u16string IconDataUrl;  // of the new icon; empty when it could not be made
};
std::vector<TCatChange> CatChanges(const TCatPropRights& rights, std::u16string_view OrgTitle,
                                   std::u16string_view OrgComment, const TCatPropEdits& edits);

}  // namespace sorvane::client
