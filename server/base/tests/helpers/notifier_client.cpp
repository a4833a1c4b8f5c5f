// A client window in its own process: writes its window handle to the first
// file, waits for one posted message and writes "<message> <wparam> <lparam>"
// to the second file.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/window_endpoint.h"

namespace {

bool WriteWhole(const std::string& path, const std::string& text) {
  // Written under a temporary name and renamed, so the reader never sees half.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    out << text;
    if (!out) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  sorvane::platform::WindowEndpoint window;
  if (!window.Create()) return 3;
  if (!WriteWhole(argv[1], std::to_string(window.handle()))) return 4;
  sorvane::platform::WindowMessage message;
  if (!window.Receive(&message, 10000)) return 5;
  const std::string text = std::to_string(message.message) + " " + std::to_string(message.wparam) +
                           " " + std::to_string(message.lparam);
  return WriteWhole(argv[2], text) ? 0 : 6;
}
