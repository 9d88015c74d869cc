// The sync's HTTP client over WinHTTP; see winhttp_transport.h.
#include "sync/winhttp_transport.h"

// windows.h, through windows_api.h, first: winhttp.h needs its types.
#include "platform/windows_api.h"

#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace quorel {
namespace {

#define WINHTTP(fn) QUOREL_WINAPI(L"winhttp.dll", fn)

// One request's progress, shared between the waiting caller and WinHTTP's
// callbacks. It is freed by the last callback (the request handle closing),
// so a callback that comes after the caller gave up finds it still there.
struct Exchange {
  Exchange() : finished(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Exchange() {
    if (finished) CloseHandle(finished);
  }

  HANDLE finished;  // set once the answer is whole or the request failed
  std::mutex mu;
  bool abandoned = false;  // guarded by mu: the caller stopped waiting
  bool ok = false;         // guarded by mu
  DWORD status = 0;        // guarded by mu
  std::string answer;      // guarded by mu
  size_t limit = 0;        // the longest answer taken
  char buffer[16 * 1024];  // the read in flight writes here
};

void Finish(Exchange& x, bool ok) {
  std::lock_guard<std::mutex> lock(x.mu);
  x.ok = ok;
  SetEvent(x.finished);
}

// Asks for the next piece of the answer; false when it cannot be asked for.
bool ReadNext(HINTERNET request, Exchange& x) {
  return WINHTTP(WinHttpReadData)(request, x.buffer, sizeof x.buffer, nullptr);
}

void CALLBACK OnProgress(HINTERNET request, DWORD_PTR context, DWORD event, LPVOID info,
                         DWORD length) {
  if (!context) return;
  Exchange& x = *reinterpret_cast<Exchange*>(context);
  if (event == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete &x;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(x.mu);
    if (x.abandoned) return;
  }
  switch (event) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (!WINHTTP(WinHttpReceiveResponse)(request, nullptr)) Finish(x, false);
      return;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
      DWORD status = 0, size = sizeof status;
      if (!WINHTTP(WinHttpQueryHeaders)(
              request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
              WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        Finish(x, false);
        return;
      }
      {
        std::lock_guard<std::mutex> lock(x.mu);
        x.status = status;
      }
      // Only an acknowledgement's body is read; any other status is known.
      if (status != 200) {
        Finish(x, true);
      } else if (!ReadNext(request, x)) {
        Finish(x, false);
      }
      return;
    }
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
      if (length == 0) {
        Finish(x, true);
        return;
      }
      {
        std::lock_guard<std::mutex> lock(x.mu);
        if (length > x.limit - x.answer.size()) {
          x.ok = false;
          SetEvent(x.finished);
          return;
        }
        x.answer.append(static_cast<const char*>(info), length);
      }
      if (!ReadNext(request, x)) Finish(x, false);
      return;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      Finish(x, false);
      return;
    default:
      return;
  }
}

// Closes an internet handle when it goes out of scope.
struct Internet {
  HINTERNET h = nullptr;
  ~Internet() {
    if (h) WINHTTP(WinHttpCloseHandle)(h);
  }
};

}  // namespace

std::unique_ptr<Transport> MakeSystemTransport(TransportLimits limits) {
  return std::make_unique<WinHttpTransport>(limits);
}

WinHttpTransport::WinHttpTransport(TransportLimits limits) : limits_(limits) {
  auto open = WINHTTP(WinHttpOpen);
  if (!open) return;
  const std::wstring agent = win::Utf16(kSyncUserAgent);
  // The system's proxy as the shop's network sets it (automatic detection,
  // a configuration script, or the one set by hand); a system that does not
  // know the automatic kind takes the proxy set for WinHTTP itself.
  for (DWORD access : {WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY}) {
    session_ = open(agent.c_str(), access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                    WINHTTP_FLAG_ASYNC);
    if (session_) return;
  }
}

WinHttpTransport::~WinHttpTransport() {
  if (session_) WINHTTP(WinHttpCloseHandle)(session_);
}

TransportAnswer WinHttpTransport::PostJSON(const std::string& url, const std::string& body) {
  if (!session_ || body.size() > MAXDWORD) return {};
  const auto deadline = std::chrono::steady_clock::now() + limits_.timeout;

  std::wstring wideURL = win::Utf16(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  parts.dwSchemeLength = DWORD(-1);
  if (!WINHTTP(WinHttpCrackUrl)(wideURL.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    return {};
  }
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  Internet connection{WINHTTP(WinHttpConnect)(session_, host.c_str(), parts.nPort, 0)};
  if (!connection.h) return {};
  HINTERNET request =
      WINHTTP(WinHttpOpenRequest)(connection.h, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (!request) return {};

  auto setOption = WINHTTP(WinHttpSetOption);
  DWORD neverRedirect = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  setOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &neverRedirect, sizeof neverRedirect);
  if (!secure) {
    // Plain http is only ever used on loopback: no proxy may see that request.
    WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    setOption(request, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
  }

  auto* x = new Exchange;
  x->limit = limits_.maxAnswerBytes;
  if (!x->finished || WINHTTP(WinHttpSetStatusCallback)(
                          request, OnProgress,
                          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    WINHTTP(WinHttpCloseHandle)(request);
    delete x;
    return {};
  }
  // From here every callback, the closing one too, carries the exchange.
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(x);
  setOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  const wchar_t headers[] = L"Content-Type: application/json\r\n";
  bool sent = WINHTTP(WinHttpSendRequest)(
      request, headers, DWORD(-1), const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
      static_cast<DWORD>(body.size()), context);
  if (!sent) Finish(*x, false);

  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  bool inTime =
      WaitForSingleObject(x->finished, static_cast<DWORD>(std::max<int64_t>(left.count(), 0))) ==
      WAIT_OBJECT_0;
  TransportAnswer answer;
  {
    std::lock_guard<std::mutex> lock(x->mu);
    x->abandoned = true;
    if (inTime && x->ok) answer.status = static_cast<int>(x->status);
    if (answer.ok()) answer.body = std::move(x->answer);
  }
  // Cancels whatever is still in flight; the closing callback frees `x`.
  WINHTTP(WinHttpCloseHandle)(request);
  return answer;
}

}  // namespace quorel
