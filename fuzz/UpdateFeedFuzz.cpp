// The update feed as the network delivers it: any document (and any feed
// address after a NUL byte) gives no offer or one that holds together: a
// version that reads, trimmed; notes and signature absent or not blank; an
// http or https archive address with a host. An offer said to be newer is
// newer.
#include "FuzzSupport.h"
#include "update/AppVersion.h"
#include "update/UpdateFeed.h"

#include <glib.h>

namespace {

using FuzzSupport::check;

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// http or https with a host, as GLib reads it.
bool webAddress(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (uri == nullptr) return false;
  const std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool web =
      (g_ascii_strcasecmp(scheme.c_str(), "http") == 0 || g_ascii_strcasecmp(scheme.c_str(), "https") == 0) &&
      host != nullptr && *host != '\0';
  g_uri_unref(uri);
  return web;
}

void checkOffer(const UpdateInfo& offer) {
  check(AppVersion::parse(offer.version).has_value(), "the offered version reads");
  check(!offer.version.empty() && offer.version.front() != ' ' && offer.version.back() != ' ',
        "the version is trimmed");
  check(webAddress(offer.downloadURL), "the archive address is http or https with a host");
  if (offer.notes) check(!blank(*offer.notes), "notes are absent or not blank");
  if (offer.signature) check(!blank(*offer.signature), "the signature is absent or not blank");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = FuzzSupport::asText(data, size);
  const std::size_t nul = text.find('\0');
  const std::string_view document = text.substr(0, nul);
  const std::string_view feed =
      nul == std::string_view::npos ? std::string_view("https://example.org/updates/feed.json") : text.substr(nul + 1);

  if (auto offer = UpdateFeed::parse(document, feed)) checkOffer(*offer);
  if (auto offer = UpdateFeed::newer("1.2", document, feed)) {
    checkOffer(*offer);
    check(*AppVersion::parse(offer->version) > *AppVersion::parse("1.2"), "a newer offer is newer");
  }
  if (auto address = UpdateFeed::feedURL(std::string(feed)))
    check(webAddress(*address), "a feed address is http or https with a host");
  if (auto version = AppVersion::parse(document)) {
    check(!version->parts.empty(), "a version has a part");
    for (std::int64_t part : version->parts) check(part >= 0, "version parts are not negative");
    check(*version == *version, "a version equals itself");
  }
  return 0;
}
