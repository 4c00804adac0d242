#include "Updater/UpdateDownload.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Reply = UpdateDownload::Reply;

// Where the body goes, and why a transfer was stopped from our side.
struct Sink {
  const std::atomic<bool>& cancel;
  std::int64_t maxBytes;
  int fd = -1;  // -1: keep the body in memory
  Reply* reply;
  std::optional<std::string> writeFailure;
};

size_t onData(char* data, size_t, size_t length, void* context) {
  auto& sink = *static_cast<Sink*>(context);
  Reply& reply = *sink.reply;
  if (reply.size + static_cast<std::int64_t>(length) > sink.maxBytes) {
    reply.tooLarge = true;
    return 0;
  }
  if (sink.fd < 0) {
    reply.body.append(data, length);
  } else {
    for (size_t done = 0; done < length;) {
      ssize_t written = ::write(sink.fd, data + done, length - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        sink.writeFailure = std::strerror(written < 0 ? errno : ENOSPC);
        return 0;
      }
      done += static_cast<size_t>(written);
    }
  }
  reply.size += static_cast<std::int64_t>(length);
  return length;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Sink*>(context)->cancel.load() ? 1 : 0;
}

Reply perform(const std::string& url, Sink& sink, const UpdateLimits& limits,
              void (*configure)(CURL*, const UpdateLimits&)) {
  initialiseCurlOnce();
  Reply& reply = *sink.reply;
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) {
    reply.failure = "Couldn't start the download.";
    return reply;
  }
  CURL* curl = handle.get();
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.maxBytes));
  configure(curl, limits);

  CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code == CURLE_FILESIZE_EXCEEDED) reply.tooLarge = true;
  if (code == CURLE_OK || reply.tooLarge) return reply;
  if (sink.cancel.load()) {
    reply.cancelled = true;
    reply.failure = "The download was cancelled.";
  } else if (sink.writeFailure) {
    reply.failure = *sink.writeFailure;
  } else {
    reply.failure = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
  }
  return reply;
}

}  // namespace

namespace UpdateDownload {

Reply fetchFeed(const std::string& url, const UpdateLimits& limits, const std::atomic<bool>& cancel) {
  Reply reply;
  Sink sink{cancel, limits.feedMaxBytes, -1, &reply, std::nullopt};
  return perform(url, sink, limits, [](CURL* curl, const UpdateLimits& limits) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.feedTimeout.count()));
  });
}

Reply fetchArchive(const std::string& url, int fd, const UpdateLimits& limits, const std::atomic<bool>& cancel) {
  Reply reply;
  Sink sink{cancel, limits.archiveMaxBytes, fd, &reply, std::nullopt};
  return perform(url, sink, limits, [](CURL* curl, const UpdateLimits& limits) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTime.count()));
  });
}

}  // namespace UpdateDownload
