// The reader of MHT web archives: splits an archive's bytes into its MIME
// parts and hands out one part's body by its location, so that a stored
// archive's resources are taken from the archive itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvane::capture {

// One part: the 0-based positions of the first and last bytes of its body
// in the archive, and its headers.
struct TMHTObj {
  int64_t fb = 0;
  int64_t fe = -1;
  std::string ContentType;
  std::string ContentEncoding;
  std::string charset;
};

// Parts by location, compared case-insensitively; when several parts share
// a location, the one added last is found.
class TMHTList {
 public:
  void Add(std::u16string location, TMHTObj part);
  const TMHTObj* Find(std::u16string_view location) const;
  size_t size() const { return parts_.size(); }
  bool empty() const { return parts_.empty(); }

 private:
  std::vector<std::pair<std::u16string, TMHTObj>> parts_;
};

// Parses the archive; main_url receives the first part's location. An
// archive without a quoted boundary in its top Content-Type yields no parts.
TMHTList ParseMHT(std::string_view mht, std::u16string& main_url);

// The part's type and body: Base64 bodies (encoding exactly "base64") are
// decoded, quoted-printable ones too; anything else is taken as stored.
bool TakeMHTPart(const TMHTList& parts, std::string_view mht, std::u16string_view location,
                 std::u16string& mime, std::string& body);

}  // namespace sorvane::capture
