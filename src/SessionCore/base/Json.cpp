#include "base/Json.h"

#include "base/Files.h"

#include <cmath>
#include <limits>

namespace Json {

namespace {

/// Builds the value as nlohmann's own parse does, but stops at the first
/// array or object nested deeper than maxDepth, before building it.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Value> {
 public:
  DepthLimitedBuilder(Value& result, bool allowExceptions) : json_sax_dom_parser(result, allowExceptions) {}

  bool start_object(std::size_t size) { return enter() && json_sax_dom_parser::start_object(size); }
  bool start_array(std::size_t size) { return enter() && json_sax_dom_parser::start_array(size); }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }

 private:
  bool enter() { return ++depth_ <= maxDepth; }

  std::size_t depth_ = 0;
};

/// Parses `text` into `result`; false when it nests too deeply, and when it
/// is no JSON with `allowExceptions` false (true throws the parser's error).
bool parseInto(std::string_view text, Value& result, bool allowExceptions) {
  DepthLimitedBuilder builder(result, allowExceptions);
  return Value::sax_parse(text.data(), text.data() + text.size(), &builder) && !builder.is_errored();
}

}  // namespace

Value parse(std::string_view text) {
  Value result;
  try {
    if (!parseInto(text, result, true)) throw ReadError("JSON nested deeper than " + std::to_string(maxDepth));
  } catch (const Value::exception& error) {
    throw ReadError(error.what());
  }
  return result;
}

Value parseOrDiscarded(std::string_view text) {
  Value result;
  try {
    if (parseInto(text, result, false)) return result;
  } catch (const Value::exception&) {
  }
  return Value(Value::value_t::discarded);
}

std::string write(const Value& value, Layout layout) {
  const int indent = layout == Layout::pretty ? 2 : -1;
  std::string text = value.dump(indent, ' ', false, Value::error_handler_t::replace);
  // A solidus can only stand inside a string, so escaping every one of them in
  // the finished text is exact. Copied in runs between slashes: a state file
  // holds tens of thousands of them, and this runs on the main thread.
  size_t slash = text.find('/');
  if (slash == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t from = 0;
  while (slash != std::string::npos) {
    out.append(text, from, slash - from);
    out += "\\/";
    from = slash + 1;
    slash = text.find('/', from);
  }
  out.append(text, from, std::string::npos);
  return out;
}

ObjectReader::ObjectReader(const Value& value) : object_(value) {
  if (!value.is_object()) throw ReadError("expected an object");
}

const Value* ObjectReader::find(std::string_view key) const { return member(object_, key); }

const Value* member(const Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Value& value, std::string_view key) {
  const Value* found = member(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<Value> readObjectFile(const std::filesystem::path& path, std::size_t limit) {
  const std::optional<std::string> text = Files::read(path, limit);
  if (!text) return std::nullopt;
  try {
    Value object = parse(*text);
    if (!object.is_object()) return std::nullopt;
    return object;
  } catch (const ReadError&) {
    return std::nullopt;
  }
}

bool isTrue(const Value& value, std::string_view key) {
  const Value* found = member(value, key);
  return found != nullptr && found->is_boolean() && found->get<bool>();
}

Case readCase(const Value& value, std::initializer_list<std::string_view> names) {
  if (!value.is_object()) throw ReadError("expected an object");
  const Value* payload = nullptr;
  std::string name;
  int found = 0;
  for (std::string_view candidate : names) {
    auto it = value.find(candidate);
    if (it == value.end()) continue;
    ++found;
    name = candidate;
    payload = &*it;
  }
  if (found != 1) throw ReadError("Invalid number of keys found, expected one.");
  if (!payload->is_object()) throw ReadError("case " + name + " holds no object");
  return Case{name, *payload};
}

Value writeCase(std::string_view name, Value payload) {
  Value out = Value::object();
  out[std::string(name)] = std::move(payload);
  return out;
}

bool Codec<bool>::read(const Value& value) {
  if (!value.is_boolean()) throw ReadError("expected a boolean");
  return value.get<bool>();
}

namespace {

// A whole number in [min, max]; numbers written with a fraction or exponent
// count when their value is whole.
template <class Int>
Int readInteger(const Value& value) {
  constexpr auto min = std::numeric_limits<Int>::min();
  constexpr auto max = std::numeric_limits<Int>::max();
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) throw ReadError("integer out of range");
    return static_cast<Int>(n);
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < min || n > max) throw ReadError("integer out of range");
    return static_cast<Int>(n);
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // 2^63 is exactly representable; max of int64 is not, so compare with <.
    constexpr double upper = static_cast<double>(max) + 1.0;
    // The parser turns an integer below the int64 range into a double, and
    // the nearest one to -2^63-1 is -2^63 itself: at that bound a double may
    // stand for a number out of range, so only an integer token reaches it.
    constexpr double lower = static_cast<double>(min);
    constexpr bool lowerIsAmbiguous = std::numeric_limits<Int>::digits >= std::numeric_limits<double>::digits;
    if (!std::isfinite(d) || d != std::trunc(d) || d < lower || (lowerIsAmbiguous && d == lower) || d >= upper)
      throw ReadError("not a whole number in range");
    return static_cast<Int>(d);
  }
  throw ReadError("expected an integer");
}

}  // namespace

std::int64_t Codec<std::int64_t>::read(const Value& value) { return readInteger<std::int64_t>(value); }
std::int32_t Codec<std::int32_t>::read(const Value& value) { return readInteger<std::int32_t>(value); }

double Codec<double>::read(const Value& value) {
  if (!value.is_number()) throw ReadError("expected a number");
  return value.get<double>();
}

Value Codec<double>::write(double value) {
  if (!std::isfinite(value)) throw std::domain_error("a number that is not finite cannot be written as JSON");
  // Whole values are written without a fraction (60, not 60.0), as every
  // reader of the state file expects; below 2^53 the conversion is exact.
  constexpr double exactLimit = 9007199254740992.0;
  if (value == std::trunc(value) && std::fabs(value) < exactLimit && !(value == 0 && std::signbit(value)))
    return static_cast<std::int64_t>(value);
  return value;
}

std::string Codec<std::string>::read(const Value& value) {
  if (!value.is_string()) throw ReadError("expected a string");
  return value.get<std::string>();
}

Bytes Codec<Bytes>::read(const Value& value) {
  auto bytes = Base64::decode(Codec<std::string>::read(value));
  if (!bytes) throw ReadError("malformed base64");
  return std::move(*bytes);
}

Uuid Codec<Uuid>::read(const Value& value) {
  auto id = Uuid::parse(Codec<std::string>::read(value));
  if (!id) throw ReadError("malformed UUID");
  return *id;
}

}  // namespace Json
