// The scripts' files, options and model objects, run in the engine with a
// file server of the test's own.
#include "client/mainwindow/script_objects.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "client/core/client_model.h"
#include "client/mainwindow/options_file.h"
#include "common/json_data.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::client::scripts {
namespace {

class TFakeFiles : public TScriptFileServer {
 public:
  int32_t WriteFile(const std::u16string& name, const std::string& bytes) override {
    if (write_result == 0) files[name] = bytes;
    return write_result;
  }
  // Indexing the map adds an empty entry for an unknown name, so reading such a name makes
  // FileExists true for it afterwards.
  std::string ReadFile(const std::u16string& name) override { return files[name]; }
  bool FileExists(const std::u16string& name) override { return files.count(name) != 0; }
  bool DeleteFile(const std::u16string& name) override { return files.erase(name) != 0; }
  // The second argument is dropped, so a test can check which file was opened but not what was
  // passed along with it.
  void ShellOpen(const std::u16string& name, const std::u16string&) override {
    opened.push_back(name);
  }
  std::map<std::u16string, std::string> files;
  std::vector<std::u16string> opened;
  int32_t write_result = 0;
};

// The control's callback captures this, so a TRun must stay where it was built and not be copied
// or moved. errors is declared before control so that it exists first and is destroyed last.
struct TRun {
  std::vector<TScriptErrorInfo> errors;
  TScriptControl control{[this](const TScriptErrorInfo& e) { errors.push_back(e); }};
  // The code becomes the body of a function, so a snippet can use return and its var names stay
  // local to it. The result passes through the global r, which each call overwrites; a snippet
  // that returns nothing gives "undefined", and one that AddCode rejects gives "error".
  QString Eval(const QString& code) {
    if (!control.AddCode("var r = (function(){ " + code + " })();")) return "error";
    return control.engine().globalObject().property("r").toString();
  }
};

TEST(ScriptFileTest, ModesEncodeAndDecodeWithoutByteOrderMarks) {
  struct TCase {
    TFileMode mode;
    std::string bytes;
  };
  // One character each of one, two and three UTF-8 bytes. The wide form is low byte first, so
  // U+20AC becomes AC 20, while the plain form has a single byte for each character, 80 for the
  // euro sign.
  const std::u16string text = u"a\u00e9\u20ac";
  const TCase cases[] = {
      {TFileMode::smWide, std::string("a\0\xE9\0\xAC\x20", 6)},
      {TFileMode::smUTF, "a\xC3\xA9\xE2\x82\xAC"},
      {TFileMode::smPlain, "a\xE9\x80"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(EncodeFileText(text, c.mode), c.bytes);
    EXPECT_EQ(DecodeFileText(c.bytes, c.mode), text);
  }
  // An odd last byte of UTF-16 is dropped.
  EXPECT_EQ(DecodeFileText(std::string("a\0b", 3), TFileMode::smWide), u"a");
  // A number such as 7 gives the plain mode instead of an error.
  EXPECT_EQ(FileModeFromNumber(7), TFileMode::smPlain);
}

TEST(ScriptFileTest, ScriptsWriteAndReadFilesThroughTheServer) {
  TFakeFiles files;
  TRun run;
  run.control.RegisterClass(
      "FileIO", run.control.GetProxy(std::make_shared<TFileIOObject>(files, u"/plugins/s/")));
  // The second Close of the same file must neither raise an error nor change what was written. The
  // other file passes its mode as the bare number 1, which line by line comparison below shows to
  // be UTF-8.
  EXPECT_EQ(run.Eval("var f = FileIO.Create('/w/u16', FileIO.fmWide); f.Write('x\u00e9');"
                     "f.WriteLn(); f.WriteLn('y'); f.Close(); f.Close();"
                     "var g = FileIO.Create('/w/u8', 1); g.Write('\u20ac'); g.Close();"
                     "return FileIO.FileExists('/w/u16') + ' ' + FileIO.GetPluginFolder();")
                .toStdString(),
            "true /plugins/s/");
  // Seven UTF-16 units make 14 bytes: x, é, CR, LF, y, CR, LF. The length is given because the
  // literal holds zero bytes that would otherwise end it.
  EXPECT_EQ(files.files[u"/w/u16"], std::string("x\0\xE9\0\r\0\n\0y\0\r\0\n\0", 14));
  EXPECT_EQ(files.files[u"/w/u8"], "\xE2\x82\xAC");
  // CR LF, a lone CR and a lone LF each end one line, and the last line counts although no break
  // follows it.
  files.files[u"/r"] = "one\r\ntwo\rthree\nlast";
  EXPECT_EQ(run.Eval("var f = FileIO.Open('/r', FileIO.fmPlain), s = [];"
                     "while (!f.Eof()) s.push(f.ReadLn()); f.Close(); return s.join('|');")
                .toStdString(),
            "one|two|three|last");
  EXPECT_EQ(run.Eval("FileIO.Delete('/r'); FileIO.Run('/w/u8', '-x');"
                     "return FileIO.FileExists('/r');")
                .toStdString(),
            "false");
  EXPECT_EQ(files.opened, std::vector<std::u16string>{u"/w/u8"});
  EXPECT_TRUE(run.errors.empty());
}

TEST(ScriptFileTest, AFailedWriteReportsTheServersResult) {
  TFakeFiles files;
  files.write_result = 5;
  TRun run;
  run.control.RegisterClass("FileIO",
                            run.control.GetProxy(std::make_shared<TFileIOObject>(files, u"")));
  // Write stands outside the try, so the message can only come from Close: that is where the
  // server's result reaches the script.
  EXPECT_EQ(run.Eval("var f = FileIO.Create('/w'); f.Write('x');"
                     "try { f.Close(); } catch (e) { return e.message; }")
                .toStdString(),
            "Error file write 5");
  EXPECT_TRUE(files.files.empty());
}

TEST(ScriptOptionsTest, ValuesListsAndIndexesAsScriptsSeeThem) {
  // Shared with the script object, so the test can look at the changed flag after scripts have
  // run.
  auto options = std::make_shared<TSCOptions>(TSCOptions::Kind::Root, false);
  int saved = 0;
  TRun run;
  auto dump = [&] {
    std::string text;
    for (const auto& e : run.errors) text += e.description.toStdString() + "\n";
    return text;
  };
  run.control.RegisterClass("O", run.control.GetProxy(std::make_shared<TOptionsObject>(
                                     options, [&](TSCOptions&) { ++saved; })));
  // Setting b to null removes it, which leaves a and c: the count is 2 and Get('B') falls back to
  // its default. Get('A') finds a, so names match without regard to case.
  EXPECT_EQ(run.Eval("O.Set('b', 2); O.Set('a', 'x'); O.Set('c', true); O.Set('b', null);"
                     "return O.Count() + ' ' + O.GetName(0) + ' ' + O.Get('B', 'dflt') + ' ' +"
                     "O.Get('A') + ' ' + O.Exists('c');")
                .toStdString(),
            "2 a dflt x true")
      << dump();
  EXPECT_EQ(run.Eval("try { O.GetName(9); } catch (e) { return e.number; }").toInt(), kBadIndex);
  EXPECT_EQ(run.Eval("try { O.Set('o', {}); } catch (e) { return e.number; }").toInt(),
            kBadVarType);
  // An ordered list keeps the order of setting, so z stays at index 0, and asking again gives the
  // identical script object. GetList with the same name gives an empty list, not the ordered one's
  // entries. Save is present on the root only.
  EXPECT_EQ(run.Eval("var l = O.GetOrderedList('l'); l.Set('z', 1); l.Set('y', 2);"
                     "var same = O.GetOrderedList('l') === l;"
                     "var s = O.GetList('l'); return same + ' ' + l.GetName(0) + ' ' +"
                     "s.Count() + ' ' + ('Save' in l) + ' ' + ('Save' in O);")
                .toStdString(),
            "true z 0 false true");
  EXPECT_TRUE(options->changed());
  run.Eval("O.Save();");
  EXPECT_EQ(saved, 1);
}

TEST(ScriptOptionsTest, TheFileKeepsTypesAndNestingAndReadsBackTheSame) {
  platform::testing::TempHome home;
  TSCOptions options(TSCOptions::Kind::Root, false);
  options.Set(u"count", TOptValue::Number(TOptType::Int, 42));
  options.Set(u"ratio", TOptValue::Number(TOptType::Float, 0.25));
  options.Set(u"name", TOptValue::Text(u"a<b & \"c\""));
  options.Set(u"on", TOptValue::Bool(true));
  // Days since 30 December 1899, with the time as a fraction: 45000 is 15 March 2023 and .5 is
  // noon, as the written text must show.
  options.Set(u"when", TOptValue::Number(TOptType::DateTime, 45000.5));
  options.Set(u"money", TOptValue::Number(TOptType::Currency, 12.5));
  // The true asks for an ordered list, so z, set first, must be written before a and inside an
  // ordlist element.
  auto list = options.GetList(u"order", true);
  list->Set(u"z", TOptValue::Number(TOptType::Int, 1));
  list->Set(u"a", TOptValue::Text(u"first"));
  const std::filesystem::path file =
      std::filesystem::path(home.root()) / "plugins" / "s" / "options.xml";
  ASSERT_TRUE(WriteOptionsFile(file, options));
  // A successful write clears the changed flag that the Set calls raised.
  EXPECT_FALSE(options.changed());
  const std::string text = OptionsFileText(options);
  EXPECT_EQ(text.substr(0, 40), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
  EXPECT_NE(text.find("<options xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\t<option name=\"count\" dt:dt=\"int\">42</option>\r\n"), std::string::npos);
  EXPECT_NE(text.find("dt:dt=\"DateTime\">2023-03-15T12:00:00<"), std::string::npos);
  EXPECT_NE(text.find("\t<ordlist name=\"order\">\r\n\t\t<option name=\"z\""), std::string::npos);

  const auto read = ReadOptionsFile(file);
  // Writing the read options again must give the same text, which covers values, types, nesting
  // and order at once.
  EXPECT_EQ(OptionsFileText(*read), text);
  ASSERT_NE(read->Find(u"when"), nullptr);
  EXPECT_EQ(read->Find(u"when")->type, TOptType::DateTime);
  EXPECT_EQ(read->Find(u"on")->type, TOptType::Boolean);

  // A broken file and one of another root give empty options.
  for (const char* broken : {"<options><option name='x'>1", "<other/>"}) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // read.
    std::ofstream(file, std::ios::trunc) << broken;
    EXPECT_EQ(ReadOptionsFile(file)->Count(), 0) << broken;
  }
}

std::unique_ptr<TJSONData> Parse(const std::string& text) {
  return TJSONParser(text).parse();
}

// The title goes into the JSON as it is, so the caller must escape it: a backslash in the title
// needs two in the JSON. children is a comma-separated run of objects without brackets; when
// empty, the key is left out.
std::string Cat(int id, int parent, const std::string& title, int ctype = 1,
                const std::string& children = "") {
  std::string json = "{\"catId\":" + std::to_string(id) +
                     ",\"parentId\":" + std::to_string(parent) + ",\"title\":\"" + title +
                     "\",\"cType\":" + std::to_string(ctype);
  if (!children.empty()) json += ",\"children\":[" + children + "]";
  return json + "}";
}

TEST(ScriptModelTest, ScriptsWalkCategoriesAndItemsInTheModelsOrder) {
  int fills = 0;
  TCatList list(
      nullptr,
      [&](TCat* cat) {
        ++fills;
        cat->Filled = CatFilled::cfFill;
      },
      [](int32_t, std::u16string_view) { return 0; });
  // Root holds Saved (2), which holds A\B (10) and C (11), in that order.
  list.Fill(*Parse(
      "[" +
      Cat(1, 0, "Root", 0, Cat(2, 1, "Saved", 0, Cat(10, 2, "A\\\\B") + "," + Cat(11, 2, "C"))) +
      "]"));
  TCat* a = list.FindCat(10);
  auto items = Parse(R"([{"itemId":[10,1],"title":"one","url":"http://a.example/x"},
                         {"itemId":[10,2],"title":"two","url":"http://b.example/"}])");
  for (int i = 0; i < items->count(); ++i) a->items().Add(*items->GetObject(i));
  TRun run;
  auto fill = [&](TCat* cat) { list.FFillCat(cat); };
  run.control.RegisterClass("Saved", CatProxy(list.FindCat(2), fill, run.control));
  // FullTitle doubles the backslash that belongs to the title, while Title gives it single. Both
  // loops end on the undefined returned after the last folder or page.
  EXPECT_EQ(run.Eval("var s = [];"
                     "for (var c = Saved.FirstChildFolder(); c; c = c.NextFolder()) {"
                     "  s.push(c.FullTitle());"
                     "  for (var p = c.FirstChildPage(); p; p = p.NextPage())"
                     "    s.push(p.Title() + '@' + p.URL() + '<' + p.Folder().Title());"
                     "}"
                     "return s.join('|') + ' ' + (Saved.NextFolder() === undefined);")
                .toStdString(),
            "A\\\\B|one@http://a.example/x<A\\B|two@http://b.example/<A\\B|C true");
  // The script asks two folders for their pages, and two fills are counted: stepping through pages
  // and folders adds none.
  EXPECT_EQ(fills, 2);
  EXPECT_EQ(run.Eval("return Saved.CreateFolder('New') === undefined;").toStdString(), "true");
  // Folder 2 still has just 10 and 11 below it, so the refused CreateFolder left nothing in the
  // model.
  EXPECT_EQ(list.FindCat(2)->FirstChildCat->NextCat->NextCat, nullptr);
  // Title takes no arguments, and an extra one is an error, not ignored.
  EXPECT_EQ(run.Eval("try { Saved.Title(1); } catch (e) { return e.number; }").toInt(),
            kBadParamCount);
  EXPECT_EQ(
      run.Eval("return Saved.FirstChildFolder().FindPageWithURL('http://b.example/').Title();")
          .toStdString(),
      "two");
  // The script object leads back to the very TCat in the list, not to a copy.
  EXPECT_EQ(CatOf(run.control.engine().globalObject().property("Saved"), run.control),
            list.FindCat(2));
}

}  // namespace
}  // namespace sorvane::client::scripts
