/*
 * Encodes a small picture to PNG in memory through libpng, runs a line through /bin/sh, and walks
 * a folder tree for matching names.
 */
#include "support/test_files.h"

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/tests/support/child_process.h"

namespace sorvane::testing {

std::string TwoColourPng(int width, int height, int split) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Green keeps the vector's zero fill: with split 2, rows 0 and 1 become 255,0,0 and later
      // rows 0,0,255.
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = y < split ? 255 : 0;
      p[2] = y < split ? 0 : 255;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size it needs, and the second call fills a string
  // of that size.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string png(size, '\0');
  png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr);
  png.resize(size);
  return png;
}

std::string Command(const std::string& command, int& status) {
  platform::testing::TChildRun run =
      platform::testing::RunChild({.argv = {"/bin/sh", "-c", command}});
  status = run.status;
  return std::move(run.output);
}

std::vector<std::string> FilesUnder(const std::string& folder, const std::string& ending) {
  std::vector<std::string> files;
  std::error_code ec;
  // A folder that can't be opened sets ec and gives an empty list; an error later on ends the walk
  // with the files found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::end(it); it.increment(ec)) {
    const std::string path = it->path().string();
    const bool ends = path.size() >= ending.size() &&
                      path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
    if (ends && it->is_regular_file(ec)) files.push_back(path);
  }
  return files;
}

}  // namespace sorvane::testing
