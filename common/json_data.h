// The system's JSON document model: a node that is an object or an array of
// typed members, the parser that builds a tree of nodes from text, and the
// compact and indented writers. String values are UTF-8 bytes; member names
// are wide text, converted from and to the ANSI code page at the text edge.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_helpers.h"
#include "common/string_builder.h"

namespace sorvane {

class TJSONArena;
class TJSONData;

enum JSONDataType : uint8_t {
  jsNone = 0,
  jsObject = 1,
  jsArray = 2,
  jsString = 3,
  jsNumber = 4,
  jsBoolean = 5,
  jsNull = 6,
};

namespace json_internal {

// One member, copied as plain bytes (the parser gathers members in a
// stack and moves them into their node with one copy). Names and string
// values that are short sit inline; longer ones lie in the tree's arena
// (parsed text) or in a heap block the member owns (kNameHeap, kStrHeap).
// A child node is owned through the pointer and freed with delete.
struct Member {
  static constexpr uint32_t kInlineName = 8;  // bytes
  static constexpr size_t kInlineStr = 16;
  union {
    const char* ptr;
    char buf[kInlineName];
  } name;
  union {
    double num;
    TJSONData* child;
    const char* ptr;
    char buf[kInlineStr];
  } val;
  size_t strLen;
  uint32_t nameLen;  // code units: bytes, or UTF-16 units when kNameWide
  JSONDataType type;
  uint8_t flags;

  static constexpr uint8_t kNameWide = 1;  // a name with a non-ASCII character
  static constexpr uint8_t kNameHeap = 2;
  static constexpr uint8_t kStrHeap = 4;
  static constexpr uint8_t kTrue = 8;
};

}  // namespace json_internal

// One object or array node; it owns its child nodes. Not thread-safe: a
// node belongs to one thread at a time.
class TJSONData {
 public:
  // An object when atype is jsObject, an array for any other value.
  explicit TJSONData(JSONDataType atype = jsObject);
  virtual ~TJSONData();
  TJSONData(const TJSONData&) = delete;
  TJSONData& operator=(const TJSONData&) = delete;

  JSONDataType DataType() const { return IsObject ? jsObject : jsArray; }
  // jsObject makes the node an object, anything else an array; members stay.
  void ChangeType(JSONDataType atype) { IsObject = atype == jsObject; }
  // Frees every child and drops every member.
  void Clear();
  int32_t count() const { return static_cast<int32_t>(count_); }
  // Sets aside room for that many members, for a caller that knows how
  // many it adds (members otherwise grow as they are added).
  void Reserve(int32_t members);

  // Adding. In an object a member of the same name is replaced in place; in
  // an array the name is stored but never looked up.
  void AddStr(std::u16string_view name, std::string_view val);
  void AddWideStr(std::u16string_view name, std::u16string_view val);
  // "data:<mime>;base64,<Base64 of val>"; an empty mime is taken from the
  // first bytes of val.
  void AddStrAsBase64(std::u16string_view name, std::string_view val,
                      std::u16string_view mime = {});
  // The whole file as a data URL; nothing is added when the file is missing,
  // unreadable or empty.
  void AddFileData(std::u16string_view name, std::u16string_view fname);
  void AddNum(std::u16string_view name, double val);
  void AddInteger(std::u16string_view name, int32_t val);
  void AddBoolean(std::u16string_view name, bool val);
  void AddNull(std::u16string_view name);
  // The local date-time as UTC text "yyyy-mm-ddThh:nn:ss.zzzZ".
  void AddDate(std::u16string_view name, TDateTime val);
  // The node takes ownership of val (an object or an array).
  void AddObject(std::u16string_view name, std::unique_ptr<TJSONData> val);
  void AddArray(std::u16string_view name, std::unique_ptr<TJSONData> val);
  // A new empty child, still owned by this node.
  TJSONData* NewObject(std::u16string_view name);
  TJSONData* NewArray(std::u16string_view name);

  // Reading by name: the first member of that exact name, when its kind is
  // the one wanted; otherwise the default.
  bool IsName(std::u16string_view name) const;
  std::string GetStr(std::u16string_view name) const;
  std::u16string GetWideStr(std::u16string_view name) const;
  // A data URL decoded from Base64 (everything after its first ","); any
  // other text unchanged.
  std::string GetStrFromBase64(std::u16string_view name) const;
  // A number, or a string that converts as a decimal number; else DefValue.
  double GetNumber(std::u16string_view name, double DefValue = 0) const;
  // GetNumber rounded half to even. NaN and infinities give DefValue; finite
  // values beyond the 32-bit range are clamped to it.
  int32_t GetInteger(std::u16string_view name, int32_t DefValue = 0) const;
  // Only a Boolean member gives true; strings and numbers are not converted.
  bool GetBoolean(std::u16string_view name) const;
  // The ISO 8601 text as a local date-time; 0 when missing or not a date.
  TDateTime GetDate(std::u16string_view name) const;
  // The child node, still owned by this node; nullptr when there is none.
  TJSONData* GetObject(std::u16string_view name) const;
  // The child node handed to the caller; the member stays, without a child.
  std::unique_ptr<TJSONData> CutObject(std::u16string_view name);
  // True and val set when the member is a number or a string that converts
  // (rounded as GetInteger); otherwise false and val untouched.
  bool GetIntegerIfIs(std::u16string_view name, int32_t& val) const;
  // As GetStr, GetWideStr and GetInteger; when no member has the exact
  // name, the lower-case form of the name is looked up instead.
  std::string GetStrI(std::u16string_view name) const;
  std::u16string GetWideStrI(std::u16string_view name) const;
  int32_t GetIntegerI(std::u16string_view name, int32_t DefValue = 0) const;

  // Reading by position 0 .. count()-1; out of range gives the default.
  std::u16string GetName(int32_t ind) const;
  JSONDataType GetType(int32_t ind) const;  // jsNone out of range
  std::string GetStr(int32_t ind) const;
  std::u16string GetWideStr(int32_t ind) const;
  double GetNumber(int32_t ind, double DefValue = 0) const;
  int32_t GetInteger(int32_t ind, int32_t DefValue = 0) const;
  bool GetBoolean(int32_t ind) const;
  TJSONData* GetObject(int32_t ind) const;
  std::unique_ptr<TJSONData> CutObject(int32_t ind);

  // Gives the first member named oldName the name newName.
  void Rename(std::u16string_view oldName, std::u16string_view newName);

  // Compact text: no blanks, members separated by ",\r\n".
  std::string stringify() const;
  void stringify(TAnsiStringBuilder& sb) const;
  // Indented text; callers pass an empty pad for the root.
  std::string StringifyFine(std::string_view pad = {}) const;
  void StringifyFine(std::string_view pad, TAnsiStringBuilder& sb) const;

  // A deep copy of the same DataType.
  std::unique_ptr<TJSONData> clone() const;
  // Adds every member of source through the Add operations (a same-named
  // member of an object is replaced); children are deep copies.
  void assign(const TJSONData& source);
  // As assign, but the members and their children move over without a copy;
  // source is left empty.
  void TakeMembers(TJSONData& source);

  // Frees a node whose storage may lie in a parsed tree's arena: the
  // arena outlives the destructor, whatever the node's dynamic type.
  static void operator delete(TJSONData* node, std::destroying_delete_t);
  // The pair of the above for nodes made with new, and for a constructor
  // that throws inside a new-expression.
  static void* operator new(size_t size);
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* p);

 private:
  friend class TJSONParser;
  friend class TJSONArena;

  using Member = json_internal::Member;

  int32_t Find(std::u16string_view name) const;
  int32_t FindI(std::u16string_view name) const;
  int32_t FindRaw(const char* bytes, uint32_t len, bool wide) const;
  const Member* At(int32_t ind) const;
  // The member to write a value into: found by name (object) or appended.
  Member& Slot(std::u16string_view name);
  Member& SlotRaw(const char* bytes, uint32_t len, bool wide);
  Member& Append();
  void Grow(uint32_t cap);
  // Marks the arena's trees as holding storage of their own.
  void Touch();
  void ReleaseMembers();
  // Keeps the member's storage valid away from this node's arena.
  void Detach(Member& m) const;
  void WriteValue(const Member& m, TAnsiStringBuilder& sb) const;

  Member* members_ = nullptr;
  uint32_t count_ = 0;
  uint32_t cap_ = 0;
  // The arena that member storage may lie in; a node that holdsRef_ keeps
  // it alive (a parsed root, a node cut or taken over from a parsed tree).
  TJSONArena* arena_ = nullptr;
  bool IsObject = true;
  bool membersHeap_ = false;
  bool holdsRef_ = false;
  bool inArena_ = false;  // the node itself lies in arena_
};

// Reads JSON text into a tree; never fails and never gives nullptr (text
// that is not an object or an array gives an empty object).
class TJSONParser {
 public:
  // The most levels of nested containers read; a container at the last
  // level stays empty and the text inside it is skipped, so hostile input
  // can't exhaust the stack.
  static constexpr int kMaxDepth = 512;

  explicit TJSONParser(std::string_view data) : data_(data) {}
  std::unique_ptr<TJSONData> parse();

 private:
  using Member = json_internal::Member;
  void SkipBlanks();
  void SkipBlanksAndCommas();
  void ReadObject(TJSONData& node, int depth);
  void ReadArray(TJSONData& node, int depth);
  // Reads the value at ipos into m; for a container, gives its new node,
  // still empty.
  TJSONData* ReadValue(Member& m);
  // The string at ipos (its opening quote): a view of the text when it holds
  // no escape, else of scratch_.
  std::string_view ReadString();
  void ReadChild(TJSONData& child, int depth);
  void SkipNested();
  // The member for a name of the object being read (its members from first
  // on): a same-named member is replaced in place. seen holds a bit of each
  // name the object has read.
  Member& Slot(size_t first, std::string_view name, uint64_t& seen);
  // Moves the members read from first on into node.
  void Finish(TJSONData& node, size_t first);

  // The members of the containers being read, innermost last.
  std::vector<Member> pending_;
  std::string scratch_;
  std::u16string wide_;
  TJSONArena* arena_ = nullptr;

  std::string_view data_;
  size_t ipos = 0;  // 0-based
};

// Parses text into a tree that the caller owns; never nullptr.
std::unique_ptr<TJSONData> ParseJSON(std::string_view text);

// The text written for a number: at most 15 significant digits, "." always,
// scientific form "1E20" / "1E-5" outside 0.0001 .. 1E15.
std::string JSONNumberText(double val);
void JSONNumberText(double val, TAnsiStringBuilder& sb);
// "true" or "false".
std::string_view JSONBoolText(bool val);
// Appends text (UTF-8) as a string value, quoted and escaped as the writers
// above write it: for replies written straight out, without a tree.
void AppendJSONString(std::string& out, std::string_view text);

}  // namespace sorvane
