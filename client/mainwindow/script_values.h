// What the user scripts' objects hand to and take from scripts, free of the
// engine: option values and the errors the bridge turns into script errors.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace sorvane::client::scripts {

// Automation result codes that scripts see as an error's number.
inline constexpr int32_t kBadParamCount = static_cast<int32_t>(0x8002000E);
inline constexpr int32_t kBadVarType = static_cast<int32_t>(0x80020008);
inline constexpr int32_t kBadIndex = static_cast<int32_t>(0x8002000B);
inline constexpr int32_t kMemberNotFound = static_cast<int32_t>(0x80020003);
inline constexpr int32_t kUnknownName = static_cast<int32_t>(0x80020006);
// An exception of the library: code 1001, source "TVCLProxy".
inline constexpr int32_t kExceptionCode = 1001;

// A member called with the wrong number of arguments.
struct EInvalidParamCount : std::runtime_error {
  EInvalidParamCount() : std::runtime_error("Invalid number of parameters") {}
};
// An argument of the wrong kind.
struct EInvalidParamType : std::runtime_error {
  EInvalidParamType() : std::runtime_error("Bad variable type") {}
};
// Any other failure a member reports, with the number scripts see.
struct EScriptError : std::runtime_error {
  EScriptError(int32_t number, const std::string& message)
      : std::runtime_error(message), number(number) {}
  int32_t number;
};

class TSCOptions;

// The typed values an option holds; the names are those of the options
// file's data types.
enum class TOptType : uint8_t {
  Empty,
  I2,        // "i2"
  Int,       // "int"
  R4,        // "r4"
  Float,     // "float"
  Currency,  // "Fixed.14.4"
  DateTime,  // "DateTime": days from 1899-12-30, the time as the fraction
  String,    // "string"
  Boolean,   // "Boolean"
  Byte,      // "byte" (signed)
  UI1,       // "ui1"
  UI2,       // "ui2"
  UI4,       // "ui4"
  List,      // a nested list
};

struct TOptValue {
  TOptType type = TOptType::Empty;
  double number = 0;  // every numeric type, dates and Booleans (0 or 1)
  std::u16string text;
  std::shared_ptr<TSCOptions> list;

  bool empty() const { return type == TOptType::Empty; }
  static TOptValue Number(TOptType type, double value) { return {type, value, {}, nullptr}; }
  static TOptValue Text(std::u16string value) {
    return {TOptType::String, 0, std::move(value), nullptr};
  }
  static TOptValue Bool(bool value) { return {TOptType::Boolean, value ? 1.0 : 0.0, {}, nullptr}; }
};

// The data type name of the options file; empty for Empty and List.
const char* OptTypeName(TOptType type);
// Empty for an unknown name.
TOptType OptTypeFromName(std::string_view name);

}  // namespace sorvane::client::scripts
