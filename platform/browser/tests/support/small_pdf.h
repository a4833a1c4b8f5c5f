// A one-page PDF that says a few words, its cross references exact: small
// enough to compare byte for byte, whole enough for the engine's viewer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sorvane::platform::browser::testing {

// Builds the objects first and appends them one by one, noting where each begins, so the table and
// startxref hold true byte positions whatever the length of words. The words go unescaped into a
// PDF string, so they must not hold backslashes or unpaired parentheses.
inline std::string SmallPdf(const std::string& words = "a small pdf page") {
  const std::string stream = "BT /F1 24 Tf 72 720 Td (" + words + ") Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title (A Small PDF) >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Must be taken before the object is appended: the first one begins at 9, right after
    // "%PDF-1.4\n".
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    // A table entry has to be exactly 20 bytes, the blank before the newline included; 24 leaves
    // room for the closing null.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace sorvane::platform::browser::testing
