// Test helper: writes its working folder and arguments to the file named by
// $ARGV_DUMP_FILE (folder, a newline, then each argument followed by a NUL)
// and exits with the number of arguments. Started under other names (as
// xdg-open, notify-send) through symbolic links.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  const char* target = getenv("ARGV_DUMP_FILE");
  if (!target) return 100;
  char folder[4096];
  std::string text = getcwd(folder, sizeof folder) ? folder : "?";
  text += '\n';
  for (int i = 1; i < argc; ++i) {
    text += argv[i];
    text += '\0';
  }
  std::string temp = std::string(target) + ".part";
  FILE* file = fopen(temp.c_str(), "wb");
  if (!file) return 101;
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  rename(temp.c_str(), target);  // whole or not at all, for the waiting test
  return argc - 1;
}
