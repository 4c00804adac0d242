#include "update/UpdateFeed.h"

#include "base/Blanks.h"
#include "base/Json.h"
#include "base/UnicodeText.h"
#include "update/AppVersion.h"

#include <glib.h>

#include <memory>

namespace {

// The document's members as written.
struct Payload {
  std::string version;
  std::string url;
  std::optional<std::string> notes;
  std::optional<std::string> signature;
};

std::optional<Payload> decode(std::string_view document) {
  try {
    const Json::Value value = Json::parse(document);
    Json::ObjectReader object(value);
    return Payload{object.required<std::string>("version"), object.required<std::string>("url"),
                   object.optional<std::string>("notes"), object.optional<std::string>("signature")};
  } catch (const Json::ReadError&) {
    return std::nullopt;
  }
}

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPointer = std::unique_ptr<GUri, UriDeleter>;

// Addresses keep their percent-escapes as written.
constexpr auto uriFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED);

// GLib lets through characters an address may not hold as they are.
bool hasOnlyAddressCharacters(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f ||
        std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

UriPointer parseUri(const std::string& text) {
  if (!hasOnlyAddressCharacters(text)) return nullptr;
  return UriPointer(g_uri_parse(text.c_str(), uriFlags, nullptr));
}

bool isWebScheme(const GUri* uri) {
  std::string scheme = g_uri_get_scheme(const_cast<GUri*>(uri));
  for (char& c : scheme) c = g_ascii_tolower(c);
  return scheme == "http" || scheme == "https";
}

// Where the archive is fetched from: http(s) with a host. "https:/x.zip"
// reads as an https address without one, which nothing can be fetched from.
bool isWebAddress(const GUri* uri) {
  const char* host = g_uri_get_host(const_cast<GUri*>(uri));
  return isWebScheme(uri) && host != nullptr && *host != '\0';
}

// `reference` resolved against `base`, in absolute form; nothing when either
// is not an address or the result is not http(s) with a host.
std::optional<std::string> resolveArchiveURL(const std::string& base, const std::string& reference) {
  GUri* baseUri = g_uri_parse(base.c_str(), uriFlags, nullptr);
  UriPointer owner(baseUri);
  if (baseUri == nullptr) {
    // Without a usable feed address only an absolute archive address stands.
    UriPointer absolute = parseUri(reference);
    if (!absolute || !isWebAddress(absolute.get())) return std::nullopt;
    return std::string(reference);
  }
  if (!hasOnlyAddressCharacters(reference)) return std::nullopt;
  UriPointer resolved(g_uri_parse_relative(baseUri, reference.c_str(), uriFlags, nullptr));
  if (!resolved || !isWebAddress(resolved.get())) return std::nullopt;
  char* text = g_uri_to_string(resolved.get());
  std::string out = text;
  g_free(text);
  return out;
}

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> trimmedOrAbsent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return nonEmpty(UnicodeText::trimmed(*text));
}

}  // namespace

namespace UpdateFeed {

std::optional<UpdateInfo> parse(std::string_view document, std::string_view feedURL) {
  auto payload = decode(document);
  if (!payload || !AppVersion::parse(payload->version)) return std::nullopt;
  auto archive = resolveArchiveURL(std::string(feedURL), payload->url);
  if (!archive) return std::nullopt;
  return UpdateInfo{Blanks::trimmed(payload->version), *archive, trimmedOrAbsent(payload->notes),
                    trimmedOrAbsent(payload->signature)};
}

std::optional<UpdateInfo> newer(std::string_view running, std::string_view document, std::string_view feedURL) {
  auto current = AppVersion::parse(running);
  if (!current) return std::nullopt;
  auto offer = parse(document, feedURL);
  if (!offer || !(*current < *AppVersion::parse(offer->version))) return std::nullopt;
  return offer;
}

std::optional<std::string> feedURL(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = nonEmpty(UnicodeText::trimmed(*text));
  if (!trimmed) return std::nullopt;
  UriPointer uri = parseUri(*trimmed);
  if (!uri || !isWebScheme(uri.get())) return std::nullopt;
  const char* host = g_uri_get_host(uri.get());
  if (host == nullptr || *host == '\0') return std::nullopt;
  return trimmed;
}

}  // namespace UpdateFeed
