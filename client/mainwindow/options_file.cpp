/*
 * Turns a tree of script options into XML text and back. Reading walks the elements recursively
 * and lets OptValueFromText decide whether a text fits its type; writing builds the whole text in
 * memory through OptValueText before the file gets it. Dates are numbers of days from 1899-12-30
 * with the time as a fraction, and the two civil-date functions carry them to and from calendar
 * form.
 */
#include "client/mainwindow/options_file.h"

#include <QFile>
#include <QXmlStreamReader>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "common/html_helpers.h"
#include "common/string_functions.h"

namespace sorvane::client::scripts {
namespace {

// The reader finds the type attribute by this namespace, not by its prefix, so the string written
// in the root element must be the same one.
constexpr char kDataTypes[] = "urn:schemas-microsoft-com:datatypes";
constexpr double kSecondsPerDay = 86400.0;
// Days from 0001-01-01 (proleptic) to 1899-12-30.
constexpr int64_t kEpochDays = 693594;

// Howard Hinnant's civil-date conversions.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Division truncates toward zero, so 399 is taken off negative years to round down: year -1
  // falls in era -1 as its year 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1899-12-30 the era is 4 and doe is 109511, so 584388 + 109511 - 719468 gives -25569.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Taking out the leap days first leaves 365 days to a year. The last day of an era, 146096,
  // becomes 145999 and so still falls in year 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Month 0 is March here; 10 and 11 are January and February, which the next line moves into the
  // following calendar year.
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

// 1899-12-30 in days from 1970-01-01.
const int64_t kDelphiEpoch = DaysFromCivil(1899, 12, 30);

std::string DateText(double value) {
  // Rounding to whole seconds comes before the split, so a time just short of midnight carries
  // into the next day and no field shows 60. 1.5 gives 129600 seconds: one day and 43200 left,
  // "1899-12-31T12:00:00".
  int64_t seconds = std::llround(value * kSecondsPerDay);
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // The remainder of a negative value is negative: -0.25 is -21600 seconds, which becomes 64800 on
  // the day before, 18:00.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days + kDelphiEpoch, y, m, d);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

bool DateFromText(const std::string& text, double& value) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  const int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &m, &d, &hh, &mm, &ss);
  // Either the date alone, which means midnight, or all six fields; a time broken off in between
  // is refused.
  if (n != 3 && n != 6) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  const int64_t days =
      DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kDelphiEpoch;
  value = static_cast<double>(days) + (hh * 3600 + mm * 60 + ss) / kSecondsPerDay;
  return true;
}

std::string NumberText(double value) {
  // Whole numbers are written without exponent or fraction, and the bound keeps the cast within
  // long long. For the others 17 significant digits are enough to read the same double back.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// As in HTML, with line ends kept as references (values are one line).
std::string Escaped(std::string_view text) {
  // An XML parser turns a raw carriage return into a line feed; only the reference brings it back
  // unchanged.
  return AnsiReplaceAll(EscapeHtml(text), "\r", "&#13;");
}

void WriteEntries(const TSCOptions& options, int depth, std::string& out) {
  const std::string indent(static_cast<size_t>(depth), '\t');
  for (const auto& [name, value] : options.entries()) {
    const std::string quoted = "\"" + Escaped(WideToUtf8(name)) + "\"";
    if (value.type == TOptType::List) {
      if (!value.list) continue;
      const char* tag = value.list->ordered() ? "ordlist" : "list";
      out += indent + "<" + tag + " name=" + quoted + ">\r\n";
      WriteEntries(*value.list, depth + 1, out);
      out += indent + "</" + tag + ">\r\n";
      continue;
    }
    if (value.empty()) continue;
    out += indent + "<option name=" + quoted + " dt:dt=\"" + OptTypeName(value.type) + "\">" +
           Escaped(OptValueText(value)) + "</option>\r\n";
  }
}

// Reads the children of the element the reader stands on.
void ReadEntries(QXmlStreamReader& xml, TSCOptions& options) {
  // This returns false at the end of the current element, so each branch below must consume its
  // child completely, by skipping, reading its text or recursing. Otherwise the loop would go on
  // at the wrong level.
  while (xml.readNextStartElement()) {
    const QString tag = xml.name().toString();
    const QString name = xml.attributes().value("name").toString();
    // Tells a missing name from an empty one: name="" is still an entry.
    const bool named = xml.attributes().hasAttribute("name");
    if (!named) {
      xml.skipCurrentElement();
      continue;
    }
    const std::u16string wide(reinterpret_cast<const char16_t*>(name.utf16()), name.size());
    if (tag == "option") {
      // The attributes have to be read before the text, as readElementText moves the reader on to
      // the end tag.
      const std::string type = xml.attributes().value(kDataTypes, "dt").toString().toStdString();
      // A child element inside an option raises a parser error here, and ReadOptionsFile then
      // drops the whole file.
      const std::string text = xml.readElementText().toStdString();
      TOptValue value =
          OptValueFromText(type.empty() ? TOptType::String : OptTypeFromName(type), text);
      // A text that does not fit its type and an empty string both leave no entry at all.
      if (!value.empty() && !(value.type == TOptType::String && value.text.empty()))
        options.Load(wide, std::move(value));
    } else if (tag == "list" || tag == "ordlist") {
      auto list = options.GetList(wide, tag == "ordlist");
      ReadEntries(xml, *list);
    } else {
      xml.skipCurrentElement();
    }
  }
}

}  // namespace

std::string OptValueText(const TOptValue& value) {
  switch (value.type) {
    case TOptType::String:
      return WideToUtf8(value.text);
    case TOptType::Boolean:
      return value.number != 0 ? "1" : "0";
    case TOptType::DateTime:
      return DateText(value.number);
    case TOptType::Currency: {
      char text[48];
      std::snprintf(text, sizeof text, "%.4f", value.number);
      return text;
    }
    case TOptType::Empty:
    case TOptType::List:
      return {};
    default:
      return NumberText(value.number);
  }
}

TOptValue OptValueFromText(TOptType type, const std::string& text) {
  switch (type) {
    case TOptType::Empty:
    case TOptType::List:
      return {};
    case TOptType::String:
      return TOptValue::Text(Utf8ToWide(text));
    case TOptType::Boolean: {
      const std::string lower = AsciiLower(std::string_view(text));
      if (lower == "1" || lower == "true") return TOptValue::Bool(true);
      if (lower == "0" || lower == "false") return TOptValue::Bool(false);
      return {};
    }
    case TOptType::DateTime: {
      double value = 0;
      return DateFromText(text, value) ? TOptValue::Number(type, value) : TOptValue{};
    }
    default: {
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      // The number must take up the whole text, so "12abc" is refused. Empty text needs its own
      // test, since end then also stands on the closing NUL.
      if (text.empty() || end == nullptr || *end != '\0') return {};
      return TOptValue::Number(type, value);
    }
  }
}

std::unique_ptr<TSCOptions> ReadOptionsFile(const std::filesystem::path& file) {
  auto options = std::make_unique<TSCOptions>(TSCOptions::Kind::Root, false);
  QFile input(QString::fromStdString(file.string()));
  if (!input.open(QIODevice::ReadOnly)) return options;
  // The stream reader resolves no external entities and loads nothing.
  QXmlStreamReader xml(&input);
  if (!xml.readNextStartElement() || xml.name() != QStringLiteral("options")) return options;
  ReadEntries(xml, *options);
  // An error may show up only after many entries were loaded; they are given up rather than kept
  // as half a file.
  if (xml.hasError()) options = std::make_unique<TSCOptions>(TSCOptions::Kind::Root, false);
  options->set_changed(false);
  return options;
}

std::string OptionsFileText(const TSCOptions& options) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  out += std::string("<options xmlns:dt=\"") + kDataTypes + "\">\r\n";
  WriteEntries(options, 1, out);
  out += "</options>\r\n";
  return out;
}

bool WriteOptionsFile(const std::filesystem::path& file, TSCOptions& options) {
  std::error_code error;
  // A failure here is not looked at, because the stream below then fails to open and the result
  // says so.
  std::filesystem::create_directories(file.parent_path(), error);
  std::ofstream output(file, std::ios::binary | std::ios::trunc);
  output << OptionsFileText(options);
  // Closing writes out what is still buffered, so a failure at that point also reaches the return
  // value.
  output.close();
  options.set_changed(false);
  return !output.fail();
}

}  // namespace sorvane::client::scripts
