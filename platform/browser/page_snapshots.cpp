/*
 * Answers the page access calls by matching a tab to its DevTools target, attaching a session to
 * it and sending commands over one shared channel; pictures come straight from the Qt view
 * instead. Snapshot reads the documents of the frames it finds, puts them in one tree-ordered list
 * and remembers those frames. RunScript depends on that memory, so a tab needs a successful
 * Snapshot first, while ResourceContent looks the frames up afresh. Sessions and targets are
 * cached between calls, and a cached entry that stops answering is dropped and sought again.
 * Scripts share one named world, which is how later calls reach what the snapshot script left
 * there.
 */
#include "platform/browser/page_snapshots.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <algorithm>
#include <set>

#include "platform/browser/devtools_channel.h"
#include "platform/browser/script_wait.h"

namespace sorvane::platform::browser {

namespace {

using namespace std::chrono_literals;

// Bounds a single command, not a whole call: a Snapshot sends several commands for each frame, so
// its total time can add up to more than this.
constexpr auto kCommandDeadline = 10s;
constexpr auto kReadDeadline = 30s;  // one document's snapshot script
// The host's own script world in every frame: the page's scripts can't
// reach it, and writes find the snapshot's node table there again.
constexpr char kWorldName[] = "sorvane";

// The included text must form a function expression taking one argument, because ReadDocument
// wraps it as "(script)(token)" and evaluates that.
const char kSnapshotScript[] =
#include "page_snapshot.js.inc"
    ;

// Text that is not a JSON object gives an empty object. Lookups in it then give undefined values,
// which turn into empty strings, empty arrays or zero, so callers can chain them without checking
// each step.
QJsonObject Parse(const std::string& json) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

std::string Json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A missing or non-string value becomes an empty string. FramesOf relies on this: a top frame has
// no parentId, and the empty parent_id it gets marks it as the top one in Snapshot.
std::string Text(const QJsonValue& value) {
  return value.toString().toStdString();
}

// A null error is allowed, and the probing calls here pass one so that a failed attempt leaves no
// message behind when a later attempt succeeds.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The text a script threw, from a Runtime reply.
std::string ExceptionOf(const QJsonObject& reply) {
  // The description of the thrown value is the more telling text; the general text of the details
  // stands in when the value has none.
  const QJsonObject details = reply["exceptionDetails"].toObject();
  const QString described = details["exception"].toObject()["description"].toString();
  return (described.isEmpty() ? details["text"].toString() : described).toStdString();
}

// Reads the time the page's document began and its address, in the
// host's own world: with them the tab's DevTools target is told apart
// from every other tab without touching the page.
std::optional<std::pair<double, std::string>> DocumentMark(QWebEnginePage& page,
                                                           std::chrono::milliseconds deadline) {
  // TargetOf evaluates the same expression through DevTools and compares the two results, so both
  // places must keep the same two values in the same order.
  const std::optional<QVariant> value =
      RunScriptAndWait(page, QStringLiteral("[performance.timeOrigin, location.href]"),
                       QWebEngineScript::ApplicationWorld, deadline);
  if (!value) return std::nullopt;
  const QVariantList list = value->toList();
  if (list.size() != 2) return std::nullopt;
  return std::make_pair(list[0].toDouble(), list[1].toString().toStdString());
}

}  // namespace

// The channel is kept by reference and must outlive this object. An empty page_of is accepted:
// every tab is then unknown.
TPageSnapshots::TPageSnapshots(TDevToolsChannel& channel, TPageOf page_of)
    : channel_(channel),
      page_of_(std::move(page_of)),
      command_deadline_(kCommandDeadline),
      read_deadline_(kReadDeadline) {}

void TPageSnapshots::SetDeadlines(std::chrono::milliseconds command,
                                  std::chrono::milliseconds read) {
  command_deadline_ = command;
  read_deadline_ = read;
}

// Sends one command and waits for its reply, at most command_deadline_. An empty session addresses
// the browser as a whole, as Target.getTargets needs; otherwise the command goes to that session's
// target. A script that throws still counts as a success here, with "exceptionDetails" in the
// result, so callers that run scripts and care about exceptions must look for that key themselves.
std::optional<QJsonObject> TPageSnapshots::Command(const std::string& method,
                                                   const QJsonObject& params,
                                                   const std::string& session, std::string* error) {
  const TDevToolsReply reply = channel_.Send(method, Json(params), command_deadline_, session);
  if (!reply.ok) {
    SetError(error, method + ": " + reply.error);
    return std::nullopt;
  }
  return Parse(reply.result);
}

// Gives the cached session without asking whether it still lives. A caller whose command then
// fails has to erase the entry and call again, as FramesOf does, to get a new one. With "flatten"
// the session's messages travel over the same channel, marked with the session id.
std::optional<std::string> TPageSnapshots::SessionOf(const std::string& target_id,
                                                     std::string* error) {
  if (const auto it = sessions_.find(target_id); it != sessions_.end()) return it->second;
  const auto attached =
      Command("Target.attachToTarget",
              {{"targetId", QString::fromStdString(target_id)}, {"flatten", true}}, {}, error);
  if (!attached) return std::nullopt;
  const std::string session = Text((*attached)["sessionId"]);
  if (session.empty()) {
    SetError(error, "no session for the target");
    return std::nullopt;
  }
  // The resource content of a frame needs the Page domain on.
  Command("Page.enable", {}, session, nullptr);
  // Stored only once attaching has given an id, so a failed attempt is tried anew at the next
  // call.
  sessions_[target_id] = session;
  return session;
}

// Finds the DevTools target that shows the tab's current document. The page itself is asked for
// its start time and address, then candidate targets are asked the same through DevTools until one
// gives an equal answer. The address alone would not do, since two tabs may show the same one; the
// start time tells them apart. The check runs on every call, so a remembered target is a first
// guess, not an answer.
std::optional<std::string> TPageSnapshots::TargetOf(TabId tab, std::string* error) {
  QWebEnginePage* page = page_of_ ? page_of_(tab) : nullptr;
  if (page == nullptr) {
    SetError(error, "no such tab");
    return std::nullopt;
  }
  const auto mark = DocumentMark(*page, command_deadline_);
  if (!mark) {
    SetError(error, "the tab's document did not answer");
    return std::nullopt;
  }
  const auto targets = Command("Target.getTargets", {}, {}, error);
  if (!targets) return std::nullopt;
  // The last target found for the tab comes first: it is almost always
  // the one.
  std::vector<std::string> candidates;
  // The remembered target may turn up again in the list below. That second entry is useful: if its
  // cached session went stale, the first try erases it and the second attaches afresh.
  if (const auto it = targets_.find(tab); it != targets_.end()) candidates.push_back(it->second);
  for (const QJsonValue value : (*targets)["targetInfos"].toArray()) {
    const QJsonObject info = value.toObject();
    if (info["type"].toString() == "page" && Text(info["url"]) == mark->second)
      candidates.push_back(Text(info["targetId"]));
  }
  for (const std::string& target : candidates) {
    // Errors of single candidates are dropped, because one that fails says nothing about the
    // others; the caller gets one message if none matches.
    const auto session = SessionOf(target, nullptr);
    if (!session) continue;
    // The page's main frame has the target's id.
    const auto context = ContextOf({target, {}, *session}, nullptr);
    const auto origin = context
                            ? Command("Runtime.evaluate",
                                      {{"expression", "[performance.timeOrigin, location.href]"},
                                       {"contextId", *context},
                                       {"returnByValue", true}},
                                      *session, nullptr)
                            : std::nullopt;
    // No answer may mean that the cached session is dead, so it is forgotten and the next
    // SessionOf for this target attaches again.
    if (!origin) {
      sessions_.erase(target);
      continue;
    }
    const QJsonArray value = (*origin)["result"].toObject()["value"].toArray();
    // Exact comparison of the doubles is intended: both are readings of the same document's fixed
    // start time. A page that navigates between the two readings does not match.
    if (value.size() == 2 && value[0].toDouble() == mark->first && Text(value[1]) == mark->second) {
      targets_[tab] = target;
      return target;
    }
  }
  SetError(error, "the tab's page was not found among the DevTools targets");
  return std::nullopt;
}

// Gives at least one frame, and the first is the tab's top frame, which Snapshot relies on when it
// starts from frames.front(). Frames of the page's own session come first, then roots of other
// processes once their parent is known.
std::vector<TPageSnapshots::TFrame> TPageSnapshots::FramesOf(const std::string& target_id,
                                                             const std::string& session) {
  std::vector<TFrame> frames;
  std::set<std::string> known;
  // The frames that live in the tab's own process.
  const auto tree = Command("Page.getFrameTree", {}, session, nullptr);
  if (tree) {
    std::vector<QJsonObject> pending{(*tree)["frameTree"].toObject()};
    while (!pending.empty()) {
      const QJsonObject node = pending.front();
      // Taking from the front and adding at the back walks the tree level by level, so a parent is
      // listed before its children.
      pending.erase(pending.begin());
      const QJsonObject frame = node["frame"].toObject();
      frames.push_back({Text(frame["id"]), Text(frame["parentId"]), session});
      known.insert(frames.back().id);
      for (const QJsonValue child : node["childFrames"].toArray())
        pending.push_back(child.toObject());
    }
  }
  // If the tree could not be read, the top frame can still be named, because a page target and its
  // main frame share one id.
  if (frames.empty()) frames.push_back({target_id, {}, session});
  known.insert(target_id);
  // Frames of other sites run in processes of their own: each is a target
  // whose frame's parent is a frame found so far (or, nested, later).
  const auto targets = Command("Target.getTargets", {}, {}, nullptr);
  // Without the target list there is no telling which sessions are gone, so the cache stays as it
  // is and the frames found so far are the result.
  if (!targets) return frames;
  std::vector<std::string> others;
  std::set<std::string> alive;
  for (const QJsonValue value : (*targets)["targetInfos"].toArray()) {
    const QJsonObject info = value.toObject();
    alive.insert(Text(info["targetId"]));
    if (info["type"].toString() == "iframe") others.push_back(Text(info["targetId"]));
  }
  // Sessions of targets that are gone (closed tabs, frames navigated away).
  std::erase_if(sessions_, [&](const auto& entry) { return !alive.count(entry.first); });
  bool grown = true;
  std::map<std::string, TFrame> roots;  // target -> its root frame, once read
  // Repeats until a pass adds nothing, because targets may be listed in any order. Say B is nested
  // in A but listed first: pass one skips B, whose parent is unknown, and adds A; pass two adds B;
  // pass three adds nothing and ends the loop. Each pass but the last puts at least one more
  // target in known, so the loop ends. Frames of other tabs are listed too, but their parents do
  // not become known and they stay out.
  while (grown) {
    grown = false;
    for (const std::string& other : others) {
      if (known.count(other)) continue;
      // The root frame is kept once read, so a target that has to wait for its parent costs no
      // further commands in later passes.
      auto root = roots.find(other);
      if (root == roots.end()) {
        auto other_session = SessionOf(other, nullptr);
        auto other_tree = other_session ? Command("Page.getFrameTree", {}, *other_session, nullptr)
                                        : std::nullopt;
        if (other_session && !other_tree) {
          // A session that went stale: attach once more.
          sessions_.erase(other);
          other_session = SessionOf(other, nullptr);
          if (other_session) other_tree = Command("Page.getFrameTree", {}, *other_session, nullptr);
        }
        if (!other_tree) continue;
        const QJsonObject frame = (*other_tree)["frameTree"].toObject()["frame"].toObject();
        root =
            roots.emplace(other, TFrame{Text(frame["id"]), Text(frame["parentId"]), *other_session})
                .first;
      }
      if (!known.count(root->second.parent_id)) continue;
      frames.push_back(root->second);
      known.insert(root->second.id);
      known.insert(other);
      grown = true;
    }
  }
  return frames;
}

// Asks for the world by the same name each time, so that OwnerIndex and RunScript land where
// ReadDocument ran the snapshot script and find its node table. The frame must be addressed
// through its own session, since another process does not know its id.
std::optional<int> TPageSnapshots::ContextOf(const TFrame& frame, std::string* error) {
  const auto world =
      Command("Page.createIsolatedWorld",
              {{"frameId", QString::fromStdString(frame.id)}, {"worldName", kWorldName}},
              frame.session, error);
  if (!world) return std::nullopt;
  return (*world)["executionContextId"].toInt();
}

// Runs the snapshot script in one frame and adds the frame's id and its parent's to the result.
// Snapshot fills in the links between documents later, once all of them are read.
std::optional<QJsonObject> TPageSnapshots::ReadDocument(const TFrame& frame,
                                                        const std::string& token,
                                                        std::string* error) {
  const auto context = ContextOf(frame, error);
  if (!context) return std::nullopt;
  // The two-argument arg() replaces both markers in one go, so a "%2" inside the script's own text
  // is left alone. The token is quoted by writing it as a one-element JSON array and cutting off
  // the brackets: ["tab3.1"] becomes "tab3.1", a valid script literal.
  const QString expression =
      QStringLiteral("(%1)(%2)")
          .arg(QString::fromUtf8(kSnapshotScript),
               QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromStdString(token)})
                                     .toJson(QJsonDocument::Compact)
                                     .mid(1)
                                     .chopped(1)));
  // Sent directly rather than through Command, because a large document may need the longer
  // read_deadline_.
  const TDevToolsReply reply = channel_.Send(
      "Runtime.evaluate",
      Json({{"expression", expression}, {"contextId", *context}, {"returnByValue", true}}),
      read_deadline_, frame.session);
  if (!reply.ok) {
    SetError(error, "Runtime.evaluate: " + reply.error);
    return std::nullopt;
  }
  const QJsonObject result = Parse(reply.result);
  if (result.contains("exceptionDetails")) {
    SetError(error, "the snapshot script failed: " + ExceptionOf(result));
    return std::nullopt;
  }
  QJsonObject document = result["result"].toObject()["value"].toObject();
  document["frameId"] = QString::fromStdString(frame.id);
  document["parentFrameId"] = QString::fromStdString(frame.parent_id);
  return document;
}

// The place of a frame's element among its parent document's elements;
// -1 when the engine can't tell.
int TPageSnapshots::OwnerIndex(const TFrame& parent, const std::string& child_id) {
  // Asked of the parent's session, since the frame's element lives in the parent's document.
  // ReadDocument must have run for the parent before this, or there is no node table to search and
  // the result is -1.
  const auto owner = Command("DOM.getFrameOwner", {{"frameId", QString::fromStdString(child_id)}},
                             parent.session, nullptr);
  if (!owner) return -1;
  const auto context = ContextOf(parent, nullptr);
  if (!context) return -1;
  // The node is resolved in the world that holds the table. Each world has its own script object
  // for a node, so one from another world would not be found by indexOf.
  const auto resolved = Command("DOM.resolveNode",
                                {{"backendNodeId", (*owner)["backendNodeId"].toInt()},
                                 {"executionContextId", *context},
                                 {"objectGroup", kWorldName}},
                                parent.session, nullptr);
  if (!resolved) return -1;
  const QString object_id = (*resolved)["object"].toObject()["objectId"].toString();
  const auto index = Command(
      "Runtime.callFunctionOn",
      {{"objectId", object_id},
       {"functionDeclaration",
        "function () { const n = window.__sorvaneNodes; return n ? n.indexOf(this) : -1; }"},
       {"returnByValue", true}},
      parent.session, nullptr);
  // The resolved object stays alive in the page's process until its group is released, so this
  // comes before the check of the call's result and runs on failure too.
  Command("Runtime.releaseObjectGroup", {{"objectGroup", kWorldName}}, parent.session, nullptr);
  if (!index) return -1;
  return (*index)["result"].toObject()["value"].toInt(-1);
}

// Fails as a whole only when the tab, its session or its top document can't be read. A lower frame
// that can't be read is left out, and the frames below it with it, because the ordering reaches
// them through their parent.
std::optional<std::string> TPageSnapshots::Snapshot(TabId tab, std::string* error) {
  const auto target = TargetOf(tab, error);
  if (!target) return std::nullopt;
  const auto session = SessionOf(*target, error);
  if (!session) return std::nullopt;
  const std::vector<TFrame> frames = FramesOf(*target, *session);
  // The counter is shared by all tabs, so no two snapshots of this object get the same token: tab
  // 3 may get "tab3.1" and, after a snapshot of tab 5, "tab3.3".
  const std::string token = "tab" + std::to_string(tab) + "." + std::to_string(++snapshots_);

  // Read every frame, then order them: the top document first, each
  // frame's document after its parent's, siblings by their elements.
  std::map<std::string, QJsonObject> read;
  for (const TFrame& frame : frames) {
    std::string frame_error;
    auto document = ReadDocument(frame, token, &frame_error);
    if (document) {
      read.emplace(frame.id, std::move(*document));
    } else if (frame.parent_id.empty()) {
      SetError(error, frame_error);
      return std::nullopt;
    }
  }
  QJsonArray documents;
  std::vector<TFrame> order;
  struct TPending {
    const TFrame* frame;
    int parent;  // document index
    int owner;   // the frame's element in the parent document
  };
  // The entries point into frames, which must not change while the loop runs. The top document has
  // no parent and no owner element, hence -1 twice.
  std::vector<TPending> pending{{&frames.front(), -1, -1}};
  while (!pending.empty()) {
    const TPending next = pending.front();
    pending.erase(pending.begin());
    // The place this document takes when it is appended below; nothing may be appended in between,
    // or the indexes written into the parent would be wrong.
    const int index = documents.size();
    QJsonObject document = read.at(next.frame->id);
    document["parent"] = next.parent;
    document["frames"] = QJsonArray();
    if (next.parent >= 0) {
      // Qt's JSON values are copies, so each changed object or array has to be written back into
      // the one that holds it, from the inside out.
      QJsonObject parent_document = documents[next.parent].toObject();
      QJsonArray siblings = parent_document["frames"].toArray();
      siblings.append(index);
      parent_document["frames"] = siblings;
      QJsonArray elements = parent_document["elements"].toArray();
      if (next.owner >= 0 && next.owner < elements.size()) {
        QJsonObject element = elements[next.owner].toObject();
        element["frame"] = index;
        elements[next.owner] = element;
        parent_document["elements"] = elements;
      }
      documents[next.parent] = parent_document;
    }
    documents.append(document);
    order.push_back(*next.frame);
    // Children in the order of their frame elements; those the engine
    // could not place come last, in frame-tree order. They follow their
    // parent at once, so every document comes after its parent.
    std::vector<TPending> children;
    for (const TFrame& child : frames)
      if (child.parent_id == next.frame->id && read.count(child.id))
        children.push_back({&child, index, OwnerIndex(*next.frame, child.id)});
    std::stable_sort(children.begin(), children.end(), [](const TPending& a, const TPending& b) {
      // As unsigned, -1 becomes the largest value and sorts last: owners 4, -1, 2 come out as 2,
      // 4, -1. The stable sort keeps several unplaced frames in their earlier order.
      return static_cast<unsigned>(a.owner) < static_cast<unsigned>(b.owner);
    });
    // Inserting at the front makes the walk depth-first. With children A and B, and A1 inside A,
    // the documents are top 0, A 1, A1 2, B 3.
    pending.insert(pending.begin(), children.begin(), children.end());
  }
  // Replaces the list RunScript looks in, so a frame left out of this snapshot can't be written
  // to, even if an earlier one had it.
  frames_[tab] = order;
  QJsonObject snapshot{{"tab", static_cast<qint64>(tab)}, {"documents", documents}};
  return QJsonDocument(snapshot).toJson(QJsonDocument::Compact).toStdString();
}

// Uses the frame and session remembered by the last snapshot and does not look the tab up again,
// so an id from an older snapshot works only if the latest one has that frame too.
std::optional<std::string> TPageSnapshots::RunScript(TabId tab, const std::string& frame_id,
                                                     const std::string& script,
                                                     std::string* error) {
  const auto frames = frames_.find(tab);
  if (frames == frames_.end()) {
    SetError(error, "the tab has no snapshot");
    return std::nullopt;
  }
  const auto frame = std::find_if(frames->second.begin(), frames->second.end(),
                                  [&](const TFrame& f) { return f.id == frame_id; });
  if (frame == frames->second.end()) {
    SetError(error, "the frame is not in the tab's snapshot");
    return std::nullopt;
  }
  const auto context = ContextOf(*frame, error);
  if (!context) return std::nullopt;
  const auto result = Command("Runtime.evaluate",
                              {{"expression", QString::fromStdString(script)},
                               {"contextId", *context},
                               {"returnByValue", true}},
                              frame->session, error);
  if (!result) return std::nullopt;
  if (result->contains("exceptionDetails")) {
    SetError(error, ExceptionOf(*result));
    return std::nullopt;
  }
  const QJsonValue value = (*result)["result"].toObject()["value"];
  // QJsonDocument takes only an array or an object at its top, so the value is wrapped in an array
  // and the brackets are cut off again: [5] becomes 5.
  return QJsonDocument(QJsonArray{value})
      .toJson(QJsonDocument::Compact)
      .mid(1)
      .chopped(1)
      .toStdString();
}

// Searches the resource trees of the tab's frames for the address and fetches the content from the
// frame that lists it. mime and bytes are written only on success; on false they keep what the
// caller had in them.
bool TPageSnapshots::ResourceContent(TabId tab, const std::string& url, std::string& mime,
                                     std::string& bytes) {
  const auto target = TargetOf(tab, nullptr);
  if (!target) return false;
  const auto session = SessionOf(*target, nullptr);
  if (!session) return false;
  // Each process knows the resources of its own frames: one tree per
  // session.
  std::set<std::string> asked;
  for (const TFrame& frame : FramesOf(*target, *session)) {
    // Frames of one process share a session and its tree covers them all, so asking again for each
    // frame would repeat the same search.
    if (!asked.insert(frame.session).second) continue;
    const auto tree = Command("Page.getResourceTree", {}, frame.session, nullptr);
    if (!tree) continue;
    std::vector<QJsonObject> pending{(*tree)["frameTree"].toObject()};
    while (!pending.empty()) {
      const QJsonObject node = pending.back();
      pending.pop_back();
      for (const QJsonValue child : node["childFrames"].toArray())
        pending.push_back(child.toObject());
      const QJsonObject shown = node["frame"].toObject();
      QString found_mime;
      // The frame's own document counts as well, so the address of a page or an embedded frame can
      // be asked for, not just those of its images and styles.
      if (Text(shown["url"]) == url) found_mime = shown["mimeType"].toString();
      for (const QJsonValue resource : node["resources"].toArray()) {
        const QJsonObject listed = resource.toObject();
        // What failed to load (an error answer) or was cancelled is no
        // copy of the resource.
        if (Text(listed["url"]) != url) continue;
        if (listed["failed"].toBool() || listed["canceled"].toBool()) return false;
        found_mime = listed["mimeType"].toString();
      }
      if (found_mime.isEmpty()) continue;
      const auto content =
          Command("Page.getResourceContent",
                  {{"frameId", shown["id"].toString()}, {"url", QString::fromStdString(url)}},
                  frame.session, nullptr);
      // The tree may list a resource whose content can no longer be had; another frame that shows
      // it may still give it, so the search goes on.
      if (!content) continue;
      const QByteArray text = (*content)["content"].toString().toUtf8();
      const bool exact = (*content)["base64Encoded"].toBool();
      // Base64 content is decoded back to the exact bytes; other content is taken as the UTF-8
      // text it already is.
      bytes = (exact ? QByteArray::fromBase64(text) : text).toStdString();
      mime = found_mime.toStdString();
      // A text the engine decoded comes as characters, not as the site's
      // bytes: written here as UTF-8, which its type says.
      if (!exact) mime += "; charset=utf-8";
      return true;
    }
  }
  return false;
}

std::optional<TViewPicture> TPageSnapshots::ViewPicture(TabId tab, std::string* error) {
  QWebEnginePage* page = page_of_ ? page_of_(tab) : nullptr;
  QWebEngineView* view = page ? QWebEngineView::forPage(page) : nullptr;
  if (view == nullptr) {
    SetError(error, "no such tab");
    return std::nullopt;
  }
  // The engine stops drawing a view that is not shown (a tab behind
  // another): its picture would be an old frame or none.
  if (!view->isVisible()) {
    SetError(error, "the tab is not on screen");
    return std::nullopt;
  }
  // RGB32 keeps each pixel as 0xffRRGGBB: on a little-endian machine the
  // bytes blue, green, red, 255 of the seam.
  const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // A null picture stays null through the conversion, so one check here covers both the drawing
  // and the conversion.
  if (image.isNull()) {
    SetError(error, "the view could not be drawn");
    return std::nullopt;
  }
  // Stops the build on a big-endian machine, where the same pixels would lie in memory as 255,
  // red, green, blue.
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
  TViewPicture picture;
  picture.width = image.width();
  picture.height = image.height();
  // Four bytes a pixel, so a view of 200 by 100 gives rows of 800 bytes and 80000 bytes in all.
  // Rows are copied one by one through constScanLine, so the result is tightly packed whatever the
  // image's own row stride.
  const size_t row = static_cast<size_t>(picture.width) * 4;
  picture.pixels.reserve(row * static_cast<size_t>(picture.height));
  for (int y = 0; y < image.height(); ++y)
    picture.pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
  return picture;
}

}  // namespace sorvane::platform::browser
