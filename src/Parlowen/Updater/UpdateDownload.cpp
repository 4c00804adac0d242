/*
 * Runs blocking HTTP(S) GETs through libcurl, loaded at run time, and sends each body either into
 * a string or into a file descriptor. fetchFeed and fetchArchive each build a Sink over their own
 * Reply and pass perform a captureless function that sets their own timeouts. perform sets the
 * options both share, runs the transfer and turns its CURLcode into the Reply. During the
 * transfer, onData stores the body and enforces the byte limit, while onProgress polls the cancel
 * flag. Both reach the Sink through the pointer given to curl, so the Sink must outlive perform.
 */
#include "Updater/UpdateDownload.h"

#include "base/LoadedLibrary.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// libcurl's functions, from the library opened at the first transfer
// (LoadedLibrary says why it is not linked).
struct Curl {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) setopt = nullptr;
  decltype(&curl_easy_perform) perform = nullptr;
  decltype(&curl_easy_getinfo) getinfo = nullptr;
  decltype(&curl_easy_strerror) strerror = nullptr;
  decltype(&curl_easy_cleanup) cleanup = nullptr;
  std::string failure;
};

// Opened and initialised once, on whichever thread transfers first.
const Curl& curl() {
  // A function-local static is initialised only once, even when two threads start their first
  // transfer together. A failed load leaves `failure` set, and curl_global_init is called only
  // after a successful load.
  static const Curl calls = [] {
    Curl found;
    if (LoadedLibrary::load("libcurl.so.4",
                            {"curl_global_init", "curl_easy_init", "curl_easy_setopt", "curl_easy_perform",
                             "curl_easy_getinfo", "curl_easy_strerror", "curl_easy_cleanup"},
                            found.failure, found.globalInit, found.easyInit, found.setopt, found.perform, found.getinfo,
                            found.strerror, found.cleanup)) {
      found.globalInit(CURL_GLOBAL_DEFAULT);
    }
    return found;
  }();
  return calls;
}

struct EasyDeleter {
  // unique_ptr calls this only for a non-null handle, and a handle exists only after the library
  // loaded.
  void operator()(CURL* handle) const { curl().cleanup(handle); }
};

using Reply = UpdateDownload::Reply;

// Where the body goes, and why a transfer was stopped from our side.
struct Sink {
  const std::atomic<bool>& cancel;
  std::int64_t maxBytes;
  int fd = -1;  // -1: keep the body in memory
  Reply* reply;
  std::optional<std::string> writeFailure;
};

// libcurl passes the size argument as 1, so `length` is the byte count. Returning anything but
// `length` makes libcurl abort with a write error. With maxBytes 1048576 and 1048000 bytes so far,
// a 1000-byte chunk gives 1049000, so the whole chunk is refused and size stays at 1048000.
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
    // write may take fewer bytes than asked, so this loops until the chunk is written. EINTR
    // retries, and a zero return, which sets no errno, is reported as ENOSPC.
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

// libcurl also calls this while no data flows, so setting the flag stops a stalled transfer too; a
// nonzero return aborts it.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Sink*>(context)->cancel.load() ? 1 : 0;
}

Reply perform(const std::string& url, Sink& sink, const UpdateLimits& limits,
              void (*configure)(CURL*, const UpdateLimits&)) {
  Reply& reply = *sink.reply;
  const Curl& calls = curl();
  if (!calls.failure.empty()) {
    reply.failure = "Couldn't start the download: " + calls.failure;
    return reply;
  }
  std::unique_ptr<CURL, EasyDeleter> handle(calls.easyInit());
  if (!handle) {
    reply.failure = "Couldn't start the download.";
    return reply;
  }
  CURL* easy = handle.get();
  char errorText[CURL_ERROR_SIZE] = {};
  calls.setopt(easy, CURLOPT_URL, url.c_str());
  calls.setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  calls.setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  calls.setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  calls.setopt(easy, CURLOPT_MAXREDIRS, limits.maxRedirects);
  // Keeps libcurl from using signals for its timeouts, as it requires when transfers run on worker
  // threads.
  calls.setopt(easy, CURLOPT_NOSIGNAL, 1L);
  calls.setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  calls.setopt(easy, CURLOPT_WRITEFUNCTION, onData);
  calls.setopt(easy, CURLOPT_WRITEDATA, &sink);
  calls.setopt(easy, CURLOPT_NOPROGRESS, 0L);
  calls.setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  calls.setopt(easy, CURLOPT_XFERINFODATA, &sink);
  // Lets libcurl refuse early when the server announces a larger size; that ends in
  // CURLE_FILESIZE_EXCEEDED, which is counted as tooLarge below.
  calls.setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.maxBytes));
  configure(easy, limits);

  CURLcode code = calls.perform(easy);
  // CURLOPT_FAILONERROR is not set, so an HTTP 404 still ends in CURLE_OK; callers judge `status`
  // themselves.
  calls.getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code == CURLE_FILESIZE_EXCEEDED) reply.tooLarge = true;
  // A body that was too large returns without `failure`, so callers tell this case apart by
  // `tooLarge`.
  if (code == CURLE_OK || reply.tooLarge) return reply;
  // Cancellation is checked first, because a cancelled transfer ends with the callback's abort
  // code, whose generic text would hide why it stopped.
  if (sink.cancel.load()) {
    reply.cancelled = true;
    reply.failure = "The download was cancelled.";
  } else if (sink.writeFailure) {
    reply.failure = *sink.writeFailure;
  } else {
    reply.failure = errorText[0] != '\0' ? std::string(errorText) : std::string(calls.strerror(code));
  }
  return reply;
}

}  // namespace

namespace UpdateDownload {

Reply fetchFeed(const std::string& url, const UpdateLimits& limits, const std::atomic<bool>& cancel) {
  Reply reply;
  Sink sink{cancel, limits.feedMaxBytes, -1, &reply, std::nullopt};
  return perform(url, sink, limits, [](CURL* easy, const UpdateLimits& limits) {
    // The feed gets one whole-transfer timeout. The archive gets connect and stall limits instead,
    // so a long download that keeps moving is not cut off.
    curl().setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.feedTimeout.count()));
  });
}

Reply fetchArchive(const std::string& url, int fd, const UpdateLimits& limits, const std::atomic<bool>& cancel) {
  Reply reply;
  Sink sink{cancel, limits.archiveMaxBytes, fd, &reply, std::nullopt};
  return perform(url, sink, limits, [](CURL* easy, const UpdateLimits& limits) {
    curl().setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl().setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
    curl().setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTime.count()));
  });
}

}  // namespace UpdateDownload
