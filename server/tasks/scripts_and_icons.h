// The browser-side library's files kept by the server: the user scripts of
// the user's plug-ins folder and the program's "Plugins" folder with their
// toolbar settings, the list of
// sites never to auto-save, and the interface strings and languages.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class TJSONData;

// The program folder + "Plugins/" (follows the language files' program
// folder); it belongs to root once installed.
std::u16string ScriptsFolder();
// The user's own plug-ins folder: the common data folder + "Plugins/",
// where each script also keeps its own folder; empty before that folder
// is known.
std::u16string UserScriptsFolder();
// A script id names a script only as a plain file name of a file that
// exists in one of the two folders; the user's file of a name comes first.
bool IsValidScriptId(std::u16string_view id);

// getiescripts: the enabled scripts with their code, as an array.
std::unique_ptr<TJSONData> EnabledScripts();
// getalliescripts: every script for the options page, as an array.
std::unique_ptr<TJSONData> AllScripts();
// setalliescripts: stores the choices of the array, all in one write;
// false when they could not be stored (then nothing of them is). changed
// tells whether the enabled list changed (the caller raises coScripts).
bool StoreScripts(const TJSONData& scripts, bool& changed);

// The common data folder's "asblack.txt" as lines; empty when missing.
std::vector<std::u16string> ReadASBlackList();
// Writes the masks, each followed by CR LF; false when it can't be written.
bool WriteASBlackList(const std::vector<std::u16string>& masks);

// getlangs: "langs" (one object per section) and "language".
void WriteLangStrings(TJSONData& out);
// getlanguages: "languages" = [{"name", "lang"}, ...].
void WriteLanguagesList(TJSONData& out);

}  // namespace sorvane
