// The sync's HTTP client over libcurl; see curl_transport.h.
#include "sync/curl_transport.h"

#include <curl/curl.h>

namespace quorel {
namespace {

// An answer being read, and the most it may hold.
struct Reading {
  std::string body;
  size_t limit = 0;
};

// Appends what arrives to the answer; past its limit it takes nothing,
// which makes libcurl end the transfer with a write error.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  Reading* reading = static_cast<Reading*>(out);
  const size_t bytes = size * count;
  if (bytes > reading->limit - reading->body.size()) return 0;
  reading->body.append(data, bytes);
  return bytes;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

}  // namespace

std::unique_ptr<Transport> MakeSystemTransport(TransportLimits limits) {
  return std::make_unique<CurlTransport>(limits);
}

CurlTransport::CurlTransport(TransportLimits limits) : limits_(limits) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
}

CurlTransport::~CurlTransport() {
  if (curl_) curl_easy_cleanup(curl_);
}

TransportAnswer CurlTransport::PostJSON(const std::string& url, const std::string& body) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!curl_) return {};
  curl_easy_reset(curl_);
  HeaderList headers;
  headers.list = curl_slist_append(headers.list, "Content-Type: application/json");
  // The request carries its whole body at once; no 100-continue round trip.
  headers.list = curl_slist_append(headers.list, "Expect:");
  Reading answer{{}, limits_.maxAnswerBytes};
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  // Plain http is only ever used on loopback: no proxy may see that request.
  if (url.rfind("http://", 0) == 0) curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl_, CURLOPT_POST, 1L);
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl_, CURLOPT_USERAGENT, kSyncUserAgent);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.timeout.count()));
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer);
  if (curl_easy_perform(curl_) != CURLE_OK) return {};
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  TransportAnswer reply{static_cast<int>(status), {}};
  if (reply.ok()) reply.body = std::move(answer.body);
  return reply;
}

}  // namespace quorel
