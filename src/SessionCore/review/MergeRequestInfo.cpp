#include "review/MergeRequestInfo.h"

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr double openLimitSeconds = 600;
constexpr double settledLimitSeconds = 86400;
constexpr std::string_view separator = "/-/merge_requests/";

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
struct GFree {
  void operator()(char* text) const { g_free(text); }
};

std::optional<MergeRequestInfo::State> stateNamed(std::string_view text) {
  using State = MergeRequestInfo::State;
  if (text == "merged") return State::merged;
  if (text == "closed") return State::closed;
  // GitLab locks an open request while it merges; to the user it is still open.
  if (text == "opened" || text == "locked") return State::opened;
  return std::nullopt;
}

bool isUnreserved(UChar32 c) {
  if (c == '-' || c == '.' || c == '_' || c == '~') return true;
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Letters, marks and digits of any script and "-._~" stay; every other
// character becomes its UTF-8 bytes as %XX. Text that is not UTF-8 gives nothing.
std::optional<std::string> percentEncoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    if (isUnreserved(c)) {
      out.append(text.substr(start, i - start));
      continue;
    }
    for (int32_t k = start; k < i; ++k) {
      out += '%';
      out += hex[bytes[k] >> 4];
      out += hex[bytes[k] & 0xF];
    }
  }
  return out;
}

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

bool isDotSegment(std::string_view segment) { return segment == "." || segment == ".."; }

// The part after "/-/merge_requests/" goes on the API path segment by segment,
// each one encoded, so "?", "#", ":" (glab's placeholders), blanks and line
// breaks cannot change what is requested. The URL parser already resolves
// dot segments, escaped ones too; one that still shows after decoding could
// climb out of the merge request and is refused.
std::optional<std::string> encodedRequestPart(std::string_view part) {
  std::string out;
  bool first = true;
  for (std::string_view segment : segments(part)) {
    if (isDotSegment(segment)) return std::nullopt;
    auto encoded = percentEncoded(segment);
    if (!encoded) return std::nullopt;
    if (!first) out += '/';
    out += *encoded;
    first = false;
  }
  return out;
}

// A DNS name or an IPv4 or IPv6 address; it becomes the value of glab's
// --hostname, so nothing that could read as an option or a second word.
bool isPlainHost(std::string_view host) {
  if (host.empty() || host.front() == '-' || host.front() == '.') return false;
  const bool ipv6 = host.find(':') != std::string_view::npos;
  return std::all_of(host.begin(), host.end(), [ipv6](char c) {
    if (ipv6) return g_ascii_isxdigit(c) || c == ':' || c == '.';
    return g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_';
  });
}

std::string_view trimmedSlashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view toString(MergeRequestInfo::State state) {
  switch (state) {
    case MergeRequestInfo::State::opened:
      return "opened";
    case MergeRequestInfo::State::merged:
      return "merged";
    case MergeRequestInfo::State::closed:
      return "closed";
  }
  return "opened";
}

std::optional<MergeRequestInfo> MergeRequestInfo::fromApiReply(std::string_view reply) {
  Json::Value document;
  try {
    document = Json::parse(reply);
  } catch (const Json::ReadError&) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  auto stateMember = document.find("state");
  if (stateMember == document.end() || !stateMember->is_string()) return std::nullopt;
  auto state = stateNamed(stateMember->get_ref<const std::string&>());
  if (!state) return std::nullopt;

  MergeRequestInfo info;
  info.state = *state;
  if (auto title = document.find("title"); title != document.end() && title->is_string())
    info.title = title->get<std::string>();
  if (auto draft = document.find("draft"); draft != document.end() && draft->is_boolean())
    info.draft = draft->get<bool>();
  return info;
}

bool MergeRequestInfo::needsRefresh(Date now) const {
  const std::optional<Date> after = staleAfter();
  return !after || now > *after;
}

std::optional<Date> MergeRequestInfo::staleAfter() const {
  if (!checkedAt) return std::nullopt;
  return *checkedAt + Seconds(state == State::opened ? openLimitSeconds : settledLimitSeconds);
}

std::optional<MergeRequestInfo::ApiRequest> MergeRequestInfo::apiRequest(std::string_view link) {
  // The parser reads up to the first NUL; whatever followed must not vanish unseen.
  if (link.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(std::string(link).c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return std::nullopt;
  const char* host = g_uri_get_host(uri.get());
  if (host == nullptr || !isPlainHost(host)) return std::nullopt;
  // Refuses escapes that decode to NUL, and malformed escapes.
  std::unique_ptr<char, GFree> decoded(g_uri_unescape_string(g_uri_get_path(uri.get()), nullptr));
  if (!decoded) return std::nullopt;

  const std::string_view path = decoded.get();
  const size_t at = path.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view request = path.substr(at + separator.size());
  if (request.empty() || request.find(separator) != std::string_view::npos) return std::nullopt;

  const std::string_view project = trimmedSlashes(path.substr(0, at));
  if (isDotSegment(project)) return std::nullopt;
  auto encodedProject = percentEncoded(project);
  auto encodedRequest = encodedRequestPart(request);
  if (!encodedProject || !encodedRequest) return std::nullopt;
  return ApiRequest{host, "projects/" + *encodedProject + "/merge_requests/" + *encodedRequest};
}

MergeRequestInfo::State Json::Codec<MergeRequestInfo::State>::read(const Value& value) {
  auto state = stateNamed(Codec<std::string>::read(value));
  // "locked" is a reply text only; the stored form knows three states.
  if (!state || value.get_ref<const std::string&>() == "locked") throw ReadError("unknown merge-request state");
  return *state;
}

MergeRequestInfo Json::Codec<MergeRequestInfo>::read(const Value& value) {
  ObjectReader object(value);
  MergeRequestInfo info;
  info.state = object.required<MergeRequestInfo::State>("state");
  info.title = object.required<std::string>("title");
  info.draft = object.optional<bool>("draft");
  info.checkedAt = object.optional<Date>("checkedAt");
  return info;
}

Json::Value Json::Codec<MergeRequestInfo>::write(const MergeRequestInfo& info) {
  return ObjectWriter()
      .set("state", info.state)
      .set("title", info.title)
      .set("draft", info.draft)
      .set("checkedAt", info.checkedAt)
      .take();
}
