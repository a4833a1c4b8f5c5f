/*
 * Checks the JSON tree from both ends: building and changing nodes through their members, and
 * parsing text into nodes that are then read, written or taken apart. Parsing is lenient and gives
 * a node even for broken text, so many cases compare what the parsed tree writes back. The tests
 * parse mostly through ParseExact, whose buffer is gone once it returns. Several tests move parts
 * between trees to check who owns a child after a cut, a take-over or a clone. Dates depend on a
 * process-wide time zone, which is set before the tests run.
 */
#include "common/json_data.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "common/base64.h"

namespace sorvane {
namespace {

// Dates are written in UTC and read back local: run in a zone two hours
// east of UTC, fixed before the offset is first read.
const bool kZoneSet = [] {
  // POSIX counts the offset westward, so the minus sign means east: local time is UTC plus two
  // hours.
  setenv("TZ", "UTC-2", 1);
  tzset();
  return true;
}();

// Parses from a buffer of exactly the text's size, so a read past its end
// shows under the address sanitizer.
std::unique_ptr<TJSONData> ParseExact(std::string_view text) {
  // The buffer dies on return, so a tree that still pointed into the text instead of holding
  // copies would read freed memory.
  std::vector<char> buf(text.begin(), text.end());
  return ParseJSON(std::string_view(buf.data(), buf.size()));
}

TEST(JSONDataTest, AddReplacesInObjectAndAppendsInArray) {
  TJSONData obj;
  obj.AddInteger(u"a", 1);
  obj.AddStr(u"b", "x");
  obj.AddStr(u"a", "second");
  // The second value for "a" takes over the first one's slot, so the order stays a, b and only the
  // type and value change.
  ASSERT_EQ(obj.count(), 2);
  EXPECT_EQ(obj.GetName(0), u"a");
  EXPECT_EQ(obj.GetType(0), jsString);
  EXPECT_EQ(obj.GetStr(u"a"), "second");

  // In an array the name passed to the adders does not identify a member, so equal names do not
  // replace each other.
  TJSONData arr(jsArray);
  arr.AddInteger(u"a", 1);
  arr.AddInteger(u"a", 2);
  ASSERT_EQ(arr.count(), 2);
  EXPECT_EQ(arr.GetInteger(1), 2);
  EXPECT_EQ(arr.stringify(), "[1,\r\n2]");
}

TEST(JSONDataTest, ReplacingChildWithStringDropsChild) {
  TJSONData obj;
  // NewObject returns the child while the parent keeps owning it, which lets calls be chained
  // without storing a pointer.
  obj.NewObject(u"c")->AddInteger(u"x", 1);
  ASSERT_NE(obj.GetObject(u"c"), nullptr);
  obj.AddStr(u"c", "text");
  EXPECT_EQ(obj.GetObject(u"c"), nullptr);
  EXPECT_EQ(obj.GetType(0), jsString);
  EXPECT_EQ(obj.stringify(), "{\"c\":\"text\"}");
}

TEST(JSONDataTest, ParseOfNonContainerTextGivesEmptyObject) {
  // Only an object or an array can be the root. A lone number or string is not kept, and callers
  // get an empty object rather than null.
  for (const char* text : {"", "abc", "   \r\n\t ", "123", "\"s\""}) {
    auto node = ParseExact(text);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->DataType(), jsObject) << text;
    EXPECT_EQ(node->count(), 0) << text;
  }
  auto arr = ParseExact(" [1,2]");
  ASSERT_EQ(arr->DataType(), jsArray);
  ASSERT_EQ(arr->count(), 2);
  EXPECT_EQ(arr->GetNumber(0), 1);
  EXPECT_EQ(arr->GetNumber(1), 2);
}

TEST(JSONDataTest, ParseBareTokensAndStrings) {
  auto node = ParseExact(R"({"t": true, "n": null, "x": -1.5E3, "s": "x\u00e9", "f":false})");
  EXPECT_EQ(node->GetType(0), jsBoolean);
  EXPECT_TRUE(node->GetBoolean(u"t"));
  EXPECT_EQ(node->GetType(1), jsNull);
  EXPECT_EQ(node->GetType(2), jsNumber);
  // The exponent may be upper case: -1.5 times 1000.
  EXPECT_EQ(node->GetNumber(u"x"), -1500);
  // One value in two encodings: the escape becomes two UTF-8 bytes here and a single UTF-16 unit
  // in the next check.
  EXPECT_EQ(node->GetStr(u"s"), "x\xC3\xA9");
  EXPECT_EQ(node->GetWideStr(u"s"), u"x\u00e9");
  EXPECT_EQ(node->GetType(4), jsBoolean);
  EXPECT_FALSE(node->GetBoolean(u"f"));
}

TEST(JSONDataTest, ParseOddInput) {
  struct Case {
    const char* text;
    const char* compact;  // what the parsed tree writes
  };
  const Case cases[] = {
      {"{a:1}", "{}"},
      {R"({"a":"\q\/"})", R"({"a":"/"})"},
      {R"({"a":"\"\'\\\b\f\n\r\t\v"})", "{\"a\":\"\\\"'\\\\\\b\\f\\n\\r\\t\\u000B\"}"},
      {R"({"a":True})", R"({"a":0})"},
      {R"({"a":1.5x})", R"({"a":0})"},
      {R"({"a":,"b":2})", "{\"a\":0,\r\n\"b\":2}"},
      {R"({"a" : [ 1 , 2 ] , , "b":{}})", "{\"a\":[1,\r\n2],\r\n\"b\":{}}"},
      {"[1\r\n,2\t]", "[1,\r\n2]"},
      {R"({"a":inf,"b":1e999,"c":1e-999,"d":+4})", "{\"a\":0,\r\n\"b\":0,\r\n\"c\":0,\r\n\"d\":4}"},
      // Truncated or unbalanced texts end the open containers.
      {R"({"a":[1,2)", "{\"a\":[1,\r\n2]}"},
      {R"({"a":[1,}, "b":3})", "{\"a\":[1]}"},
      {R"({"a":"unterminated)", R"({"a":"unterminated"})"},
      {R"({"a":"x\)", R"({"a":"x"})"},
      {R"({"a":"x\u00)", R"({"a":"x"})"},
      {R"({"a":"x\u12G4y"})", R"({"a":"x12G4y"})"},
      {R"({"a")", "{}"},
      {R"({"a":)", "{}"},
      {R"({"a":{"b":)", "{\"a\":{}}"},
      {"[", "[]"},
      {"[[[", "[[[]]]"},
      {"{\"a\":tru", "{\"a\":0}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseExact(c.text)->stringify(), c.compact) << c.text;
  }
}

TEST(JSONDataTest, EveryPrefixOfATextParses) {
  const std::string text =
      R"({"a":"x\"\\\u00e9\ud83d\ude00","b":[1,-2.5E3,true,null,{"c":[]}],"d":{"e":"\u12"},)"
      R"("f":false})";
  // Runs from the empty text up to and including the full one. Here only surviving the read
  // counts, not the content.
  for (size_t n = 0; n <= text.size(); ++n) {
    auto node = ParseExact(std::string_view(text).substr(0, n));
    ASSERT_NE(node, nullptr);
  }
  EXPECT_EQ(ParseExact(text)->count(), 4);
}

TEST(JSONDataTest, SurrogatePairsBecomeOneCodePoint) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // D83D and DE00 combine to 10000 + 3D * 400 + 200 = 1F600 in hex, four bytes in UTF-8. A half
  // without its partner becomes EF BF BD, the replacement character. After a first half that fails
  // to pair, the next escape is looked at afresh, so D83D D83D DE00 gives one replacement and one
  // full character. Expected bytes are split before A and de because those are hex digits and
  // would extend the escape.
  const Case cases[] = {
      {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
      {R"(["\uD834\uDD1E!"])", "\xF0\x9D\x84\x9E!"},
      {R"(["\ud83d"])", "\xEF\xBF\xBD"},
      {R"(["\ude00x"])", "\xEF\xBF\xBDx"},
      {R"(["\ud83d\u0041"])",
       "\xEF\xBF\xBD"
       "A"},
      {R"(["\ud83d\ud83d\ude00"])", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(["\ud83d\ude"])",
       "\xEF\xBF\xBD"
       "de"},
      {R"(["\u0041\u00e9\u20ac"])", "A\xC3\xA9\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseExact(c.text)->GetStr(0), c.bytes) << c.text;
  }
}

// Counts the nodes along the chain of first members, the root included. It loops rather than
// recurses, so measuring a very deep tree needs no stack of its own.
int Depth(const TJSONData* node) {
  int depth = 0;
  while (node != nullptr) {
    ++depth;
    node = node->count() > 0 ? node->GetObject(0) : nullptr;
  }
  return depth;
}

TEST(JSONDataTest, NestingIsCappedWithoutExhaustingTheStack) {
  const std::string million(1000000, '[');
  auto deep = ParseExact(million);
  // The root counts as one level, so exactly kMaxDepth nodes exist, however many brackets follow.
  EXPECT_EQ(Depth(deep.get()), TJSONParser::kMaxDepth);

  // The too-deep value ends empty, and reading goes on after it.
  std::string text = "{\"a\":";
  for (int i = 0; i < 300; ++i) text += "{\"x\":";
  // The parts beyond the limit must be skipped with correct nesting. The bracket inside the string
  // is not a closing one: counting it would end the skipping a level off, and "b" would not be
  // found in the root.
  text += std::string(300, '[') + "\"]\" , 7" + std::string(300, ']') + std::string(300, '}');
  text += ",\"b\":1}";
  auto node = ParseExact(text);
  EXPECT_EQ(node->GetInteger(u"b"), 1);
  EXPECT_EQ(Depth(node.get()), TJSONParser::kMaxDepth);

  // The same limit has to hold for objects, here left open at the end of the text.
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_EQ(Depth(ParseExact(objects).get()), TJSONParser::kMaxDepth);
}

TEST(JSONDataTest, WritersEscapeAndSeparate) {
  TJSONData obj;
  // Tab, quote, control byte and backslash need escapes. The slash, the byte 7F and UTF-8 bytes
  // are written as they are.
  obj.AddStr(u"s", "a\tb\"c\x01/\\\x7F\xC3\xA9");
  obj.AddNum(u"n", 0.5);
  obj.AddBoolean(u"b", true);
  obj.AddNull(u"z");
  obj.NewArray(u"e");
  obj.NewObject(u"o")->AddInteger(u"i", -3);
  EXPECT_EQ(obj.stringify(),
            "{\"s\":\"a\\tb\\\"c\\u0001/\\\\\x7F\xC3\xA9\",\r\n\"n\":0.5,\r\n\"b\":true,\r\n"
            "\"z\":null,\r\n\"e\":[],\r\n\"o\":{\"i\":-3}}");
  // Two blanks per level and one member per line. An empty container still puts its closing
  // bracket on a line of its own.
  EXPECT_EQ(obj.StringifyFine(),
            "{\r\n  \"s\":\"a\\tb\\\"c\\u0001/\\\\\x7F\xC3\xA9\",\r\n  \"n\":0.5,\r\n"
            "  \"b\":true,\r\n  \"z\":null,\r\n  \"e\":[\r\n  ],\r\n  \"o\":{\r\n"
            "    \"i\":-3\r\n  }\r\n}");
  EXPECT_EQ(TJSONData().StringifyFine(), "{\r\n}");

  TJSONData ctl(jsArray);
  std::string all;
  // Begins with a zero byte, so the value's length must be kept and not taken from a terminator.
  for (int c = 0; c < 32; ++c) all += static_cast<char>(c);
  ctl.AddStr({}, all);
  EXPECT_EQ(ctl.stringify(),
            "[\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000B\\f\\r"
            "\\u000E\\u000F\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018"
            "\\u0019\\u001A\\u001B\\u001C\\u001D\\u001E\\u001F\"]");

  TAnsiStringBuilder sb;
  sb.Write("x=");
  obj.GetObject(u"o")->stringify(sb);
  // Writing into a builder appends to what it already holds.
  EXPECT_EQ(sb.GetString(), "x={\"i\":-3}");
}

TEST(JSONDataTest, NamesAreAnsiText) {
  // In a name, the single byte E9 stands for one character. It would not be valid UTF-8, which is
  // the encoding of string values.
  auto node = ParseExact("{\"caf\xE9\":1}");
  EXPECT_EQ(node->GetName(0), u"caf\u00e9");
  EXPECT_EQ(node->stringify(), "{\"caf\xE9\":1}");

  // A name with a quote or a backslash is written so that it reads back.
  auto odd = ParseExact(R"({"a\"b\\c\td":1})");
  EXPECT_EQ(odd->GetName(0), u"a\"b\\c\td");
  EXPECT_EQ(odd->stringify(), R"({"a\"b\\c\td":1})");
  EXPECT_EQ(ParseExact(odd->stringify())->GetName(0), u"a\"b\\c\td");
}

TEST(JSONDataTest, NumberText) {
  struct Case {
    double value;
    const char* text;
  };
  // At most fifteen significant digits are written, so 1234567890123456 rounds to
  // 1.23456789012346E15, and a double that needs more digits does not come back unchanged. Plain
  // notation covers 0.0001 up to just under 1E15, with an exponent outside that range. Minus zero,
  // NaN and infinity are all written as 0, which keeps the text valid JSON.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-2, "-2"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {0.000012345, "1.2345E-5"},
      {1e20, "1E20"},
      {-1.5e20, "-1.5E20"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100.25, "100.25"},
      {1e300, "1E300"},
      {2147483648.0, "2147483648"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(JSONNumberText(c.value), c.text) << c.value;
  EXPECT_EQ(JSONBoolText(true), "true");
  EXPECT_EQ(JSONBoolText(false), "false");
}

TEST(JSONDataTest, NumberGetters) {
  auto node = ParseExact(
      R"({"h":2.5,"h2":3.5,"m":-2.5,"s":"7","sd":" 8.5 ","bad":"7x","b":true,"big":1e300,)"
      R"("neg":-1e300,"max":2147483647.4})");
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  EXPECT_EQ(node->GetInteger(u"h", -1), 2);
  EXPECT_EQ(node->GetInteger(u"h2", -1), 4);
  EXPECT_EQ(node->GetInteger(u"m", -1), -2);
  // A string converts if all of it is a number, apart from blanks around it. "7x" does not and
  // yields the default, and neither does a boolean.
  EXPECT_EQ(node->GetInteger(u"s", -1), 7);
  EXPECT_EQ(node->GetNumber(u"sd", -1), 8.5);
  EXPECT_EQ(node->GetInteger(u"bad", -1), -1);
  EXPECT_EQ(node->GetNumber(u"bad", -1), -1);
  EXPECT_EQ(node->GetInteger(u"b", -1), -1);
  EXPECT_EQ(node->GetInteger(u"missing", 9), 9);
  // Finite values beyond the integer range stop at its ends instead of wrapping or giving the
  // default.
  EXPECT_EQ(node->GetInteger(u"big", -1), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(node->GetInteger(u"neg", -1), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(node->GetInteger(u"max", -1), std::numeric_limits<int32_t>::max());

  TJSONData odd;
  // NaN and infinity differ from the too-large finite values above: no integer is near them, so
  // the default comes back.
  odd.AddNum(u"nan", std::numeric_limits<double>::quiet_NaN());
  odd.AddNum(u"inf", std::numeric_limits<double>::infinity());
  odd.AddNum(u"ninf", -std::numeric_limits<double>::infinity());
  for (const char16_t* name : {u"nan", u"inf", u"ninf"}) {
    EXPECT_EQ(odd.GetInteger(name, 5), 5);
    EXPECT_EQ(odd.GetIntegerI(name, 5), 5);
    // The IfIs form reports failure by its result and must leave the variable alone, so callers
    // can preset their own default.
    int32_t v = 11;
    EXPECT_FALSE(odd.GetIntegerIfIs(name, v));
    EXPECT_EQ(v, 11);
  }
  EXPECT_EQ(odd.GetInteger(0, 5), 5);

  int32_t v = 0;
  EXPECT_TRUE(node->GetIntegerIfIs(u"h2", v));
  EXPECT_EQ(v, 4);
  EXPECT_TRUE(node->GetIntegerIfIs(u"s", v));
  EXPECT_EQ(v, 7);
  v = 42;
  EXPECT_FALSE(node->GetIntegerIfIs(u"bad", v));
  EXPECT_FALSE(node->GetIntegerIfIs(u"b", v));
  EXPECT_FALSE(node->GetIntegerIfIs(u"missing", v));
  EXPECT_EQ(v, 42);
}

TEST(JSONDataTest, OtherGettersGiveDefaults) {
  auto node = ParseExact(R"({"s":"true","n":1,"o":{"k":"v"},"Lower":"L","lower":"l"})");
  // There is no conversion to boolean: neither the text "true" nor the number 1 counts as true.
  EXPECT_FALSE(node->GetBoolean(u"s"));
  EXPECT_FALSE(node->GetBoolean(u"n"));
  EXPECT_EQ(node->GetStr(u"n"), "");
  EXPECT_EQ(node->GetWideStr(u"o"), u"");
  EXPECT_EQ(node->GetObject(u"s"), nullptr);
  EXPECT_TRUE(node->IsName(u"o"));
  EXPECT_FALSE(node->IsName(u"O"));
  // An exact match wins. "LOWER" matches neither name exactly and finds "lower", although "Lower"
  // stands before it.
  EXPECT_EQ(node->GetStrI(u"Lower"), "L");
  EXPECT_EQ(node->GetStrI(u"LOWER"), "l");
  EXPECT_EQ(node->GetWideStrI(u"LOWER"), u"l");
  EXPECT_EQ(node->GetIntegerI(u"N", 3), 1);
  // By position, out of range.
  for (int32_t i : {-1, 5, 1000}) {
    // The node has five members, so 5 is the first position past the end. Out of range is an
    // ordinary answer for these getters, not an error.
    EXPECT_EQ(node->GetName(i), u"");
    EXPECT_EQ(node->GetType(i), jsNone);
    EXPECT_EQ(node->GetStr(i), "");
    EXPECT_EQ(node->GetNumber(i), 0);
    EXPECT_EQ(node->GetInteger(i, 4), 4);
    EXPECT_FALSE(node->GetBoolean(i));
    EXPECT_EQ(node->GetObject(i), nullptr);
    EXPECT_EQ(node->CutObject(i), nullptr);
  }
  EXPECT_EQ(node->GetNumber(0), 0);  // "true" does not convert
}

TEST(JSONDataTest, CutObjectAndRename) {
  auto node = ParseExact(R"({"o":{"k":"v"},"p":2})");
  // Ownership passes to the caller, while the member keeps its name and place without a child.
  auto cut = node->CutObject(u"o");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->GetStr(u"k"), "v");
  EXPECT_EQ(node->count(), 2);
  EXPECT_EQ(node->GetObject(u"o"), nullptr);
  // The slot is empty after the first cut, so a second one yields null, as does cutting a number.
  EXPECT_EQ(node->CutObject(u"o"), nullptr);
  EXPECT_EQ(node->CutObject(u"p"), nullptr);
  // A slot whose child was cut is still written as an empty object, and clone has to cope with the
  // null child as well.
  EXPECT_EQ(node->stringify(), "{\"o\":{},\r\n\"p\":2}");
  EXPECT_EQ(node->clone()->stringify(), "{\"o\":{},\r\n\"p\":2}");

  node->Rename(u"p", u"q");
  // Renaming an absent name does nothing and adds no member.
  node->Rename(u"missing", u"r");
  EXPECT_EQ(node->GetInteger(u"q"), 2);
  EXPECT_FALSE(node->IsName(u"p"));
}

TEST(JSONDataTest, CloneIsDeepAndAssignMerges) {
  auto node = ParseExact(R"({"a":[1,{"b":"c"}],"d":null,"e":false})");
  auto copy = node->clone();
  EXPECT_EQ(copy->stringify(), node->stringify());
  // Changes the source two levels down. The copy must keep "c", so clone has to copy grandchildren
  // too.
  node->GetObject(u"a")->GetObject(1)->AddStr(u"b", "changed");
  EXPECT_EQ(copy->GetObject(u"a")->GetObject(1)->GetStr(u"b"), "c");

  TJSONData target;
  target.AddInteger(u"d", 5);
  target.AddInteger(u"z", 6);
  // Members merge by name: d changes in place from 5 to null, z is left alone, and a and e are
  // appended in the source's order.
  target.assign(*copy);
  EXPECT_EQ(target.stringify(),
            "{\"d\":null,\r\n\"z\":6,\r\n\"a\":[1,\r\n{\"b\":\"c\"}],\r\n\"e\":false}");

  auto arr = ParseExact("[1,2]");
  EXPECT_EQ(arr->clone()->DataType(), jsArray);
  // Only the kind of container changes. The members stay, unlike with Clear.
  arr->ChangeType(jsObject);
  EXPECT_EQ(arr->DataType(), jsObject);
  EXPECT_EQ(arr->count(), 2);
  arr->Clear();
  EXPECT_EQ(arr->count(), 0);
}

// Taking members gives what assign gives, without copying the children.
TEST(JSONDataTest, TakeMembersMovesWhatAssignWouldCopy) {
  const std::string text = R"({"a":[1,{"b":"c"}],"d":null,"e":false})";
  auto source = ParseExact(text);
  // Remembered only to compare addresses: the same child node has to turn up in the new parent,
  // which a copy could not achieve.
  const TJSONData* child = source->GetObject(u"a");
  TJSONData empty;
  empty.TakeMembers(*source);
  EXPECT_EQ(empty.stringify(), ParseExact(text)->stringify());
  EXPECT_EQ(empty.GetObject(u"a"), child);
  EXPECT_EQ(source->count(), 0);

  struct Case {
    const char* target;
    const char* source;
  };
  // Besides the plain merge, array members go into an object and named members go into an array.
  // Whatever assign makes of these mixtures, TakeMembers has to match it.
  for (const Case& c : {Case{R"({"d":5,"z":6})", R"({"a":[1],"d":null})"},
                        Case{R"({})", R"(["x","y"])"}, Case{R"([7])", R"({"a":1,"b":2})"}}) {
    auto copied = ParseExact(c.target);
    auto moved = ParseExact(c.target);
    auto from = ParseExact(c.source);
    // assign has to run first, as it leaves its source intact while TakeMembers empties it.
    copied->assign(*from);
    moved->TakeMembers(*from);
    EXPECT_EQ(moved->stringify(), copied->stringify()) << c.target << " + " << c.source;
    EXPECT_EQ(from->count(), 0);
  }
}

// Parts of a parsed tree go on living, read and changed, after the tree
// they came from is gone: cut out, taken over by other nodes (empty or not,
// parsed or built, of a derived type) and handed to another thread.
TEST(JSONDataTest, PartsOfAParsedTreeOutliveIt) {
  const std::string longText(300, 'L');
  // The byte E9 is joined on from an ordinary literal because raw strings know no escapes.
  const std::string text = R"({"object":{"aLongerName":")" + longText +
                           R"(","inner":{"k":"sixteen-bytes-ok","caf)" + "\xe9" +
                           R"(":[1,"seventeen-bytes-no"]}},"n":2,"arr":[{"x":"y"}]})";
  std::unique_ptr<TJSONData> cut;
  std::unique_ptr<TJSONData> inner;
  {
    // The root is destroyed at the end of this block while both cut parts live on. The inner part
    // is cut from one that was itself cut.
    auto root = ParseExact(text);
    cut = root->CutObject(u"object");
    inner = cut->CutObject(u"inner");
  }
  EXPECT_EQ(cut->GetStr(u"aLongerName"), longText);
  EXPECT_EQ(inner->GetStr(u"k"), "sixteen-bytes-ok");
  EXPECT_EQ(inner->GetObject(u"caf\u00e9")->GetStr(1), "seventeen-bytes-no");
  // Growing the value and the name afterwards shows that a detached part can still take new
  // storage.
  cut->AddStr(u"aLongerName", longText + "2");
  cut->Rename(u"aLongerName", u"anotherLongName");
  // The child returns under a new name. Its old slot "inner" stays behind empty, so the expected
  // text has both.
  cut->AddObject(u"back", std::move(inner));
  EXPECT_EQ(cut->stringify(), "{\"anotherLongName\":\"" + longText +
                                  "2\",\r\n\"inner\":{},\r\n\"back\":{\"k\":\"sixteen-bytes-ok\","
                                  "\r\n\"caf\xe9\":[1,\r\n\"seventeen-bytes-no\"]}}");

  // Taken over by an empty node, a built node, a parsed node and a node of
  // a derived type deleted through the base.
  struct Derived : TJSONData {
    explicit Derived(std::vector<int>& log) : log_(log) {}
    // Runs for a delete through the base pointer only because the base destructor is virtual. The
    // log then shows exactly one entry.
    ~Derived() override { log_.push_back(1); }
    std::vector<int>& log_;
  };
  std::vector<int> log;
  const std::string expected = ParseExact(text)->stringify();
  TJSONData empty;
  TJSONData built;
  built.AddStr(u"before", "b");
  auto parsedTarget = ParseExact(R"({"before":"b"})");
  std::unique_ptr<TJSONData> derived = std::make_unique<Derived>(log);
  for (TJSONData* target : {&empty, &built, parsedTarget.get(), derived.get()}) {
    auto source = ParseExact(text);
    target->TakeMembers(*source);
    // The source goes before the target is read, so taken members must not depend on it.
    source.reset();
    target->GetObject(u"object")->AddInteger(u"added", 1);
    std::string want = expected;
    // The first "}}," closes "inner" and then "object". Inserting one character further on lands
    // between the two braces, which makes "added" the last member of "object".
    want.insert(want.find("}},") + 1, ",\r\n\"added\":1");
    // These two targets held a member already. Taken members come after it, so "before" is spliced
    // in right behind the opening brace.
    if (target == &built || target == parsedTarget.get())
      want.replace(0, 1, "{\"before\":\"b\",\r\n");
    EXPECT_EQ(target->stringify(), want);
  }
  derived.reset();
  EXPECT_EQ(log, std::vector<int>{1});

  // A cut part freed on another thread while the tree is freed on this one.
  for (int i = 0; i < 50; ++i) {
    auto root = ParseExact(text);
    // The cut happens on this thread, before the other one starts. Only the part belongs to the
    // lambda, which has to be mutable to reset it. longText is captured by reference and stays
    // valid because of the join below.
    std::thread other([part = root->CutObject(u"object"), &longText]() mutable {
      EXPECT_EQ(part->GetStr(u"aLongerName"), longText);
      part.reset();
    });
    // May run while the other thread reads and frees its part, so whatever the two still share has
    // to stand that. The fifty rounds give the timing room to vary.
    root.reset();
    other.join();
  }
}

// A parsed tree changed in every way reads and writes like the same tree
// built by hand, and frees what the changes added.
TEST(JSONDataTest, ChangedParsedTreeMatchesBuiltOne) {
  const std::string text =
      R"({"keep":"a value longer than sixteen","obj":{"a":1,"b":[true,null]},"s":"x"})";
  // Applies the same changes to both trees. Each one touches something parsing set up: values grow
  // and shrink, the member list grows by twenty, a child is cleared and refilled, and a name gets
  // longer.
  auto change = [](TJSONData& node) {
    node.AddStr(u"keep", std::string(40, 'k'));
    node.AddStr(u"s", "short");
    for (int i = 0; i < 20; ++i) node.AddInteger(u"grown" + std::u16string(1, u'a' + i), i);
    node.GetObject(u"obj")->Clear();
    node.GetObject(u"obj")->AddStr(u"after clear", "y");
    node.NewArray(u"new")->AddStr({}, std::string(30, 'n'));
    node.Rename(u"s", u"renamedToSomethingLong");
    // The cut is done before AddObject is entered, so the child moves to the end of the same node
    // and "obj" keeps an empty slot.
    node.AddObject(u"cutBack", node.CutObject(u"obj"));
  };
  auto parsed = ParseExact(text);
  change(*parsed);
  TJSONData built;
  // Members are added in the order of the text, since the comparison of the written forms depends
  // on order. What goes into obj does not matter in the end, as change clears it.
  built.AddStr(u"keep", "a value longer than sixteen");
  TJSONData* obj = built.NewObject(u"obj");
  obj->AddInteger(u"a", 1);
  obj->NewArray(u"b")->AddBoolean({}, true);
  built.AddStr(u"s", "x");
  change(built);
  EXPECT_EQ(parsed->stringify(), built.stringify());
  EXPECT_EQ(parsed->GetStr(u"renamedToSomethingLong"), "short");
  EXPECT_EQ(parsed->GetObject(u"cutBack")->GetStr(u"after clear"), "y");
  EXPECT_EQ(parsed->GetObject(u"obj"), nullptr);
}

// Repeated names inside nested objects replace in place at every level.
TEST(JSONDataTest, ParseReplacesRepeatedNamesAtEachLevel) {
  auto node = ParseJSON(R"({"a":{"x":1,"y":{"k":1,"k":2},"x":[3]},"b":2,"a":{"z":true}})");
  // The second "a" replaces the whole first object but keeps its place before "b". Nothing of the
  // earlier x and y is merged in.
  EXPECT_EQ(node->stringify(), "{\"a\":{\"z\":true},\r\n\"b\":2}");
  auto kept = ParseJSON(R"([{"x":1,"y":{"k":1,"k":2},"x":[3]},{"x":1}])");
  // Within one object the late "x" takes the first slot, so it is written before "y". The next
  // array element has an "x" of its own and is not affected.
  EXPECT_EQ(kept->stringify(), "[{\"x\":[3],\r\n\"y\":{\"k\":2}},\r\n{\"x\":1}]");
}

// Long strings, names beside them, a repeated name over a long value and
// an array longer than a few hundred members all read back as written.
TEST(JSONDataTest, LongValuesAndLongArraysReadBack) {
  const std::string big(5000, 'x');
  TJSONData expected;
  expected.AddStr(u"a", "short");
  // The escapes sit behind 5000 plain characters, so a reader that copies long plain runs has to
  // switch over in the middle of the value.
  expected.AddStr(u"long", big + "\"q\"\\");
  expected.AddStr(u"caf\u00e9", big);
  TJSONData* list = expected.NewArray(u"list");
  // Alternates short strings, strings of more than 4100 bytes and objects, so small and large
  // values lie side by side in one long array.
  for (int i = 0; i < 1000; ++i) {
    if (i % 3 == 0) {
      list->AddStr({}, "s" + std::to_string(i));
    } else if (i % 3 == 1) {
      list->AddStr({}, std::string(4100 + i, 'a' + i % 26));
    } else {
      list->NewObject({})->AddInteger(u"n", i);
    }
  }
  const std::string text = expected.stringify();
  auto parsed = ParseExact(text);
  EXPECT_EQ(parsed->stringify(), text);
  EXPECT_EQ(parsed->GetStr(u"long"), big + "\"q\"\\");
  EXPECT_EQ(parsed->GetStr(u"caf\u00e9"), big);
  ASSERT_EQ(parsed->GetObject(u"list")->count(), 1000);
  // 996 divides by three, so it is a short string, while 998 leaves a remainder of two and is an
  // object.
  EXPECT_EQ(parsed->GetObject(u"list")->GetStr(996), "s996");
  EXPECT_EQ(parsed->GetObject(u"list")->GetObject(998)->GetInteger(u"n"), 998);

  // A repeated name replaces a long value with a short one and back.
  auto repeated = ParseExact("{\"v\":\"" + big + "\",\"w\":1,\"v\":\"s\",\"x\":\"" + big +
                             "\",\"x\":\"" + big + "y\"}");
  // The value of x is replaced by one just a byte longer, and both repeated names keep their first
  // position.
  EXPECT_EQ(repeated->stringify(), "{\"v\":\"s\",\r\n\"w\":1,\r\n\"x\":\"" + big + "y\"}");
}

// Values replaced and names swapped many times on one node: every member
// keeps its own name, value and place.
TEST(JSONDataTest, ManyReplacementsKeepEveryMember) {
  TJSONData node;
  node.AddStr(u"first", "1st");
  // This name has no ANSI form. Lookups in the tree find it, but it is written as "?", so it
  // cannot be recovered from the text.
  node.AddStr(u"\u0436", "wide name");
  node.NewObject(u"child")->AddStr(u"k", "v");
  std::string last;
  for (int i = 0; i < 3000; ++i) {
    last = std::string(900, static_cast<char>('a' + i % 26)) + std::to_string(i);
    node.AddStr(u"v", last);
    node.AddInteger(u"n", i);
    // Even rounds rename first to renamed and odd rounds turn it back. The last round is 2999,
    // which is odd, so the member ends as "first".
    node.Rename(i % 2 ? u"renamed" : u"first", i % 2 ? u"first" : u"renamed");
  }
  node.AddBoolean(u"b", true);
  // Three members from the start, then v and n, each replaced in place 3000 times, and finally b.
  ASSERT_EQ(node.count(), 6);
  EXPECT_EQ(node.GetName(0), u"first");
  EXPECT_EQ(node.GetStr(u"first"), "1st");
  EXPECT_EQ(node.GetStr(u"\u0436"), "wide name");
  EXPECT_EQ(node.GetObject(u"child")->GetStr(u"k"), "v");
  EXPECT_EQ(node.GetStr(u"v"), last);
  EXPECT_EQ(node.GetInteger(u"n"), 2999);
  EXPECT_EQ(node.stringify(),
            "{\"first\":\"1st\",\r\n\"?\":\"wide name\",\r\n\"child\":{\"k\":\"v\"},\r\n"
            "\"v\":\"" +
                last + "\",\r\n\"n\":2999,\r\n\"b\":true}");
  auto copy = node.clone();
  EXPECT_EQ(copy->stringify(), node.stringify());
  // clone does not go through text, so the wide name survives where the written form has lost it.
  EXPECT_EQ(copy->GetStr(u"\u0436"), "wide name");
}

// Plain decimals are read exactly as a correctly rounded conversion reads
// them, also where they are too long for a quick exact reading.
TEST(JSONDataTest, NumbersReadCorrectlyRounded) {
  struct Case {
    const char* token;
    double value;
  };
  // 9007199254740993 is 2 to the power of 53 plus 1, halfway between two doubles, and goes to the
  // even one ending in 992. Leading zeros are accepted and do not change the base: 00012 is 12.
  const Case cases[] = {
      {"0.1", 0.1},
      {"45000.500011574074", 45000.500011574074},
      {"0.30000000000000004", 0.30000000000000004},
      {"9007199254740993", 9007199254740992.0},
      {"12345678901234567890", 12345678901234567890.0},
      {"1.7976931348623157", 1.7976931348623157},
      {"0.0000000000000000000001", 1e-22},
      {"0.00000000000000000000001", 1e-23},
      {"00012", 12},
      {"-7.25", -7.25},
      {"1.5e3", 1500},
      // Runs of eight digits and more, around the 19 digits read at once.
      {"12345678", 12345678},
      {"1234567.8", 1234567.8},
      {"45000.5000115741", 45000.5000115741},
      {"87654321.1234567", 87654321.1234567},
      {"-99999999.99999999", -99999999.99999999},
      {"1234567890123456789", 1234567890123456789.0},
      {"0.12345678901234567", 0.12345678901234567},
      {"12345678e2", 1234567800},
  };
  for (const Case& c : cases) {
    auto node = ParseExact(std::string("[") + c.token + "]");
    // Compared for equality on purpose: being off by the last bit is already a failure.
    EXPECT_EQ(node->GetNumber(0), c.value) << c.token;
  }
  // Comparing with 0 could not tell the two zeros apart, so the sign bit is checked. Reading keeps
  // it although writing drops it.
  EXPECT_TRUE(std::signbit(ParseExact("[-0]")->GetNumber(0)));
}

TEST(JSONDataTest, RoundTripThroughText) {
  TJSONData obj;
  // Holds a character outside the 16-bit range, a quote, a backslash and a line break, so both the
  // encoding and the escapes have to be undone correctly.
  obj.AddWideStr(u"w", u"\u00e9\u20ac\U0001F600 \"q\" \\ \r\n");
  // Few enough digits to fit the fifteen that are written, so the number reads back exactly.
  obj.AddNum(u"n", 1234.5678);
  obj.AddNum(u"e", -6.02e-23);
  auto* arr = obj.NewArray(u"list");
  for (int i = 0; i < 40; ++i) arr->NewObject({})->AddInteger(u"i", i);
  const std::string text = obj.stringify();
  auto back = ParseExact(text);
  EXPECT_EQ(back->stringify(), text);
  EXPECT_EQ(back->GetWideStr(u"w"), obj.GetWideStr(u"w"));
  EXPECT_EQ(back->GetObject(u"list")->count(), 40);
  EXPECT_EQ(back->GetNumber(u"e"), -6.02e-23);
}

TEST(JSONDataTest, Dates) {
  TDateTime local = 0;
  ASSERT_TRUE(TryEncodeDateTime(2014, 3, 5, 12, 20, 30, 123, local));
  TJSONData obj;
  obj.AddDate(u"d", local);
  // 12:20:30 local time is 10:20:30 in UTC. The milliseconds are written with three digits.
  EXPECT_EQ(obj.GetStr(u"d"), "2014-03-05T10:20:30.123Z");
  // Dates count in days, so 1e-9 is about 0.09 milliseconds, well below the smallest step the text
  // can show.
  EXPECT_NEAR(obj.GetDate(u"d"), local, 1e-9);

  auto node = ParseExact(
      R"({"a":"2014-03-05T10:20:30.123Z","b":"2014-03-05","c":"2014-03-05T10:20:30Z","n":5})");
  EXPECT_NEAR(node->GetDate(u"a"), local, 1e-9);
  TDateTime midnight = 0;
  // A date without a time means midnight UTC, which is two in the morning in the zone set above.
  ASSERT_TRUE(TryEncodeDateTime(2014, 3, 5, 2, 0, 0, 0, midnight));
  EXPECT_NEAR(node->GetDate(u"b"), midnight, 1e-9);
  // A time without milliseconds is not accepted. It reads as 0, just like a number or an absent
  // name.
  EXPECT_EQ(node->GetDate(u"c"), 0);
  EXPECT_EQ(node->GetDate(u"n"), 0);
  EXPECT_EQ(node->GetDate(u"missing"), 0);
}

TEST(JSONDataTest, Base64Members) {
  TJSONData obj;
  const std::string gif = "GIF89a\x01\x00\x01\x00";
  obj.AddStrAsBase64(u"g", gif);
  EXPECT_EQ(obj.GetStr(u"g"), "data:image/gif;base64," + Base64Encode(gif));
  obj.AddStrAsBase64(u"t", "hello", u"text/plain");
  EXPECT_EQ(obj.GetStr(u"t"), "data:text/plain;base64,aGVsbG8=");
  obj.AddStrAsBase64(u"u", "??");
  EXPECT_EQ(obj.GetStr(u"u"), "data:;base64,Pz8=");
  EXPECT_EQ(obj.GetStrFromBase64(u"g"), gif);
  EXPECT_EQ(obj.GetStrFromBase64(u"t"), "hello");
  obj.AddStr(u"plain", "not a data url");
  // Text without the "data:" prefix comes back unchanged, whereas text with the prefix but no
  // comma has no data part and gives an empty string.
  EXPECT_EQ(obj.GetStrFromBase64(u"plain"), "not a data url");
  obj.AddStr(u"nocomma", "data:abc");
  EXPECT_EQ(obj.GetStrFromBase64(u"nocomma"), "");
  EXPECT_EQ(obj.GetStrFromBase64(u"missing"), "");
}

TEST(JSONDataTest, AddFileData) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("json_data_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto png = dir / "p.png";
  const std::string bytes = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before AddFileData reads it.
  std::ofstream(png, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(dir / "empty.bin").close();

  TJSONData obj;
  obj.AddFileData(u"f", png.u16string());
  obj.AddFileData(u"missing", (dir / "none.png").u16string());
  obj.AddFileData(u"empty", (dir / "empty.bin").u16string());
  // An absent file and an empty one add no member at all, not even an empty value, so only "f" is
  // there.
  EXPECT_EQ(obj.count(), 1);
  EXPECT_EQ(obj.GetStr(u"f"), "data:image/png;base64," + Base64Encode(bytes));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sorvane
