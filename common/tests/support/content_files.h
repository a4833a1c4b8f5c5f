// Content files for the tests of stored items: one built from its parts,
// and the check that two are the same field by field.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/item_data.h"

namespace sorvane::testing {

inline TItemContentFile ContentFile(std::string data, std::u16string url, std::u16string mime = {},
                                    std::u16string chset = {}, std::u16string text = {}) {
  TItemContentFile file;
  file.data = std::move(data);
  file.url = std::move(url);
  file.mime = std::move(mime);
  file.chset = std::move(chset);
  file.TextData = std::move(text);
  return file;
}

inline void ExpectSameFile(const TItemContentFile& a, const TItemContentFile& b) {
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.TextData, b.TextData);
  EXPECT_EQ(a.url, b.url);
  EXPECT_EQ(a.mime, b.mime);
  EXPECT_EQ(a.chset, b.chset);
}

}  // namespace sorvane::testing
