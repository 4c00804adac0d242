#pragma once
// The one JSON layer for every record the system writes or reads (wire
// messages, the state file). It applies the system's rules on top of
// nlohmann/json:
//  - strict types: a value of another JSON type fails the read; integers must
//    be whole and in range; booleans only true/false;
//  - a missing or null optional member reads as absent; absent optionals are
//    never written; a missing or null required member fails the read;
//  - keys that name no field are ignored;
//  - an enumeration with payloads is an object with exactly one case key whose
//    value is an object ("_0" for a single unlabelled value, {} for none);
//  - UUIDs are written upper case and read in either case;
//  - bytes are padded, strict base64;
//  - "/" is written as "\/".
//
// A record opts in by specialising Json::Codec<T> with
//   static T read(const Json::Value&);          // throws Json::ReadError
//   static Json::Value write(const T&);

#include "base/Bytes.h"
#include "base/Date.h"
#include "base/Uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Json {

using Value = nlohmann::json;

/// Any failure to read a record. Its text is for debugging only.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Compact: no blanks or line breaks. Pretty: one member or element per line,
/// indented two spaces by depth. Members are always in ascending key order.
enum class Layout { compact, pretty };

/// Deepest nesting of arrays and objects a parse accepts. The system's own
/// records nest about ten deep; deeper text is refused as soon as the parser
/// reaches the limit, so a line of brackets costs no more than reading it.
inline constexpr std::size_t maxDepth = 512;

/// Parses JSON text; throws ReadError when it is not valid JSON (or not
/// UTF-8), or nests deeper than maxDepth.
Value parse(std::string_view text);

/// Parses JSON text from outside; a discarded value (is_discarded()) when it
/// is not valid JSON or nests deeper than maxDepth. Never throws.
Value parseOrDiscarded(std::string_view text);

/// Writes JSON text with "/" escaped as "\/". Never throws: text that is not
/// valid UTF-8 has its bad bytes replaced by U+FFFD.
std::string write(const Value& value, Layout layout = Layout::compact);

template <class T>
struct Codec;  // specialised per type

template <class T>
T read(const Value& value) {
  return Codec<T>::read(value);
}

template <class T>
Value toValue(const T& value) {
  return Codec<T>::write(value);
}

/// Reads the members of one JSON object (fails unless the value is an object).
class ObjectReader {
 public:
  explicit ObjectReader(const Value& value);

  template <class T>
  T required(std::string_view key) const {
    const Value* member = find(key);
    if (member == nullptr || member->is_null()) throw ReadError("missing member " + std::string(key));
    return read<T>(*member);
  }

  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Value* member = find(key);
    if (member == nullptr || member->is_null()) return std::nullopt;
    return read<T>(*member);
  }

 private:
  const Value* find(std::string_view key) const;
  const Value& object_;
};

/// Builds one JSON object; absent optionals are left out.
class ObjectWriter {
 public:
  template <class T>
  ObjectWriter& set(std::string_view key, const T& value) {
    object_[std::string(key)] = toValue(value);
    return *this;
  }

  template <class T>
  ObjectWriter& set(std::string_view key, const std::optional<T>& value) {
    if (value) set(key, *value);
    return *this;
  }

  Value take() { return std::move(object_); }

 private:
  Value object_ = Value::object();
};

// Lenient look-ups for outside files (the agent's), which may hold anything:
// a value of the wrong type reads as absent, never as a failure.

/// The member `key` of `value`; null when `value` is no object or has none.
const Value* member(const Value& value, std::string_view key);

/// The member `key` when it is a string; absent otherwise.
std::optional<std::string> stringMember(const Value& value, std::string_view key);

/// The JSON object in the file at `path`; absent when the file is missing,
/// unreadable, larger than `limit` bytes, or holds anything but an object.
std::optional<Value> readObjectFile(const std::filesystem::path& path, std::size_t limit = 1 << 20);

/// Whether the member `key` is the boolean true.
bool isTrue(const Value& value, std::string_view key);

/// The case of a one-key enumeration object: its name and payload object.
struct Case {
  std::string name;
  const Value& payload;
};

/// Finds the one key of `value` that names a case in `names` (other keys are
/// ignored). Fails with "Invalid number of keys found, expected one." unless
/// exactly one does, and when its value is not an object.
Case readCase(const Value& value, std::initializer_list<std::string_view> names);

/// {"name": payload}; payload must be an object ({} for a case without values).
Value writeCase(std::string_view name, Value payload = Value::object());

/// {"name": {"_0": value}}, a case with a single unlabelled value.
template <class T>
Value writeUnlabelledCase(std::string_view name, const T& value) {
  return writeCase(name, ObjectWriter().set("_0", value).take());
}

// Codecs of the basic types.

template <>
struct Codec<bool> {
  static bool read(const Value& value);
  static Value write(bool value) { return value; }
};

template <>
struct Codec<std::int64_t> {
  static std::int64_t read(const Value& value);
  static Value write(std::int64_t value) { return value; }
};

template <>
struct Codec<std::int32_t> {
  static std::int32_t read(const Value& value);
  static Value write(std::int32_t value) { return value; }
};

template <>
struct Codec<double> {
  static double read(const Value& value);
  static Value write(double value);  // throws std::domain_error when not finite
};

template <>
struct Codec<std::string> {
  static std::string read(const Value& value);
  static Value write(const std::string& value) { return value; }
};

template <>
struct Codec<Bytes> {
  static Bytes read(const Value& value);
  static Value write(const Bytes& value) { return Base64::encode(value); }
};

template <>
struct Codec<Uuid> {
  static Uuid read(const Value& value);
  static Value write(const Uuid& value) { return value.upper(); }
};

/// Dates as seconds since 2001-01-01 00:00:00 UTC.
template <>
struct Codec<Date> {
  static Date read(const Value& value) { return Dates::fromReferenceSeconds(Codec<double>::read(value)); }
  static Value write(Date value) { return Codec<double>::write(Dates::referenceSeconds(value)); }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::vector<T> read(const Value& value) {
    if (!value.is_array()) throw ReadError("expected an array");
    std::vector<T> out;
    out.reserve(value.size());
    for (const Value& element : value) out.push_back(Json::read<T>(element));
    return out;
  }
  static Value write(const std::vector<T>& values) {
    Value out = Value::array();
    for (const T& element : values) out.push_back(toValue(element));
    return out;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static std::map<std::string, T> read(const Value& value) {
    if (!value.is_object()) throw ReadError("expected an object");
    std::map<std::string, T> out;
    for (const auto& [key, element] : value.items()) out.emplace(key, Json::read<T>(element));
    return out;
  }
  static Value write(const std::map<std::string, T>& values) {
    Value out = Value::object();
    for (const auto& [key, element] : values) out[key] = toValue(element);
    return out;
  }
};

}  // namespace Json
