// A connection that has nothing but its thumbnail options, for the savers'
// thumbnail steps. Header-only.
#pragma once

#include <cstdint>

#include "client/core/conn.h"

namespace sorvane::capture::testing {

class TThumbnailOptions : public client::TConnData {
 public:
  TThumbnailOptions(int32_t width, int32_t height, int32_t quality) {
    FTHUMBWidth = width;
    FTHUMBHeight = height;
    FTHUMBQuality = quality;
  }
  client::TIconsHolder* ilIcons() override { return nullptr; }
  void Init(client::TConn&) override {}
  void ReadOptions() override {}
  void ReadScriptsList() override {}
  void CloneScriptsListBtn() override {}
  void ChangeAuto() override {}
};

struct TThumbnailConn : client::TConn {
  TThumbnailConn(int32_t width, int32_t height, int32_t quality) : options(width, height, quality) {
    ConnData = &options;
  }
  TThumbnailOptions options;
};

}  // namespace sorvane::capture::testing
