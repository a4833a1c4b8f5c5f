// Icon marks of a base: the pictures of the two mark sets (PNG strips) and
// the text labels of the 18 numbered marks, kept in the base's "AppData/"
// folder as marks.png and marks.dat, served to clients as JSON.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace sorvane {

class TJSONData;

// Number of numbered marks that can carry a label ("mark1" ... "mark18").
constexpr int kMarkLabelCount = 18;
// Size of one mark in the built-in strips (the strips hold the marks side by
// side, left to right: set 1 mark1 ... mark18, set 2 January ... December).
constexpr int kMarkSize = 16;
constexpr int kMarksSet1Count = 18;
constexpr int kMarksSet2Count = 12;

// What a client sends to change the marks.
struct TSetMarksParams {
  bool DeleteCustomSet1 = false;
  std::string MarksSet1;              // PNG bytes; empty for no change
  const TJSONData* labels = nullptr;  // not owned; null when not given
};

// The icon marks of one base.
class TIconMarks {
 public:
  TIconMarks();
  ~TIconMarks();
  TIconMarks(const TIconMarks&) = delete;
  TIconMarks& operator=(const TIconMarks&) = delete;

  // Reads labels and pictures of the base in BasePath (ending with "/").
  void load(const std::u16string& BasePath);
  // The labels become the non-empty texts "mark1" ... "mark18" of jsData.
  void ImportLabels(const TJSONData& jsData);
  // Writes the labels to marks.dat safely (deletes it when no label is left);
  // true on success.
  bool SaveLabels();

  // Adds "marksSet1Def", "marksSet1", "marksSet2" (data: addresses of
  // image/png) and "labels" (object) to out.
  void GetMarks(TJSONData& out) const;
  // Stores what a client sent; true when anything changed (then OnChanged is
  // called too, for the settings change to the clients). A picture or labels
  // that can't be written stay as they were, and stored becomes false.
  bool SetMarks(const TSetMarksParams& params, bool* stored = nullptr);

  // Called after SetMarks changed something.
  std::function<void()> OnChanged;

  const std::u16string& MarksDir() const { return MarksDir_; }
  const TJSONData& labels() const { return *labels_; }
  const std::string& DefMarksSet1() const { return DefMarksSet1_; }
  const std::string& MarksSet1() const { return MarksSet1_; }
  const std::string& MarksSet2() const { return MarksSet2_; }

 private:
  void ReadLabels();
  void ReadSet1();
  // The non-empty "mark1" ... "mark18" of source, in that order.
  static std::unique_ptr<TJSONData> CleanLabels(const TJSONData& source);

  std::u16string MarksDir_;
  std::unique_ptr<TJSONData> labels_;
  std::string DefMarksSet1_;
  std::string MarksSet1_;
  std::string MarksSet2_;
};

// The built-in pictures (our own drawing), PNG bytes.
std::string BuiltInMarksSet1();
std::string BuiltInMarksSet2();

// A PNG with transparency from a picture and its mask (both Windows bitmap
// files, same size; a black mask pixel is opaque, a white one transparent);
// empty when either can't be read.
std::string BitmapPairToPNG(const std::string& picture_bmp, const std::string& mask_bmp);

}  // namespace sorvane
