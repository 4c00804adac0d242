// GitLab's replies and the merge-request links a conversation names: any
// reply reads as a merge request or as nothing, and any link gives either no
// request or one whose host and path are safe on glab's command line: a
// plain host name or address, and an API path under projects/ with no
// blank, control character, "?", "#" or dot segment, that glab cannot take
// for an option or a placeholder.
#include "FuzzSupport.h"
#include "review/MergeRequestInfo.h"

#include <algorithm>

namespace {

using FuzzSupport::check;

bool plainHost(std::string_view host) {
  if (host.empty() || host.front() == '-' || host.front() == '.') return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == ':';
  });
}

bool safePath(std::string_view path) {
  if (!path.starts_with("projects/") || path.find("/merge_requests/") == std::string_view::npos) return false;
  for (unsigned char c : path)
    if (c <= 0x20 || c == 0x7F || c == '?' || c == '#' || c == ':' || c == '\\' || c == '{' || c == '}') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = FuzzSupport::asText(data, size);
  if (auto info = MergeRequestInfo::fromApiReply(text)) {
    check(!info->checkedAt, "a reply sets no lookup time");
  }
  if (auto request = MergeRequestInfo::apiRequest(text)) {
    check(plainHost(request->host), "the host is a plain name or address");
    check(safePath(request->path), "the path is a plain API path");
  }
  return 0;
}
