// Making answers and writing their heads; see answer.h.
#include "server/answer.h"

#include <boost/beast/http/status.hpp>
#include <cctype>
#include <cstdio>

namespace quorel {

Answer JSONAnswer(int status, std::string json) {
  // The line feed is added before the text is shared. The status is set afterwards because
  // SharedAnswer leaves it at 200.
  json.push_back('\n');
  Answer answer = SharedAnswer(kJSONType, std::make_shared<const std::string>(std::move(json)));
  answer.status = status;
  return answer;
}

Answer ErrorAnswer(int status, std::string_view code) {
  // `code` goes into the JSON without escaping, so it has to be a bare word such as NOT_FOUND.
  return JSONAnswer(status, "{\"error\":\"" + std::string(code) + "\"}");
}

// The name is given twice: plainly, its non-ASCII bytes as "_", for older
// readers, and whole as percent-encoded UTF-8.
Answer FileAnswer(std::string_view name, std::string bytes) {
  std::string plain, encoded;
  for (unsigned char c : name) {
    // For the name a b.pdf, `plain` becomes a b.pdf and `encoded` becomes a%20b.pdf; a quote or
    // backslash turns into "_" in `plain`, so the quoted filename cannot be closed early.
    const bool safe = std::isalnum(c) || c == '-' || c == '.' || c == '_';
    plain.push_back(c < 0x80 && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
    if (safe) {
      encoded.push_back(static_cast<char>(c));
    } else {
      // Four bytes hold "%XX" and its terminator.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded.append(escape);
    }
  }
  Answer answer = SharedAnswer("application/octet-stream",
                               std::make_shared<const std::string>(std::move(bytes)));
  answer.disposition = "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
  answer.cacheControl = "no-store";
  return answer;
}

Answer SharedAnswer(std::string_view contentType, std::shared_ptr<const std::string> text) {
  Answer answer;
  answer.contentType = contentType;
  // `body` views the string that `owner` keeps alive, so moving the Answer leaves the view valid.
  answer.body = *text;
  answer.owner = std::move(text);
  return answer;
}

Answer StaticAnswer(std::string_view contentType, std::string_view bytes) {
  Answer answer;
  answer.contentType = contentType;
  // There is no owner, so `bytes` must outlive every copy of the answer.
  answer.body = bytes;
  return answer;
}

Answer EmptyAnswer(int status) {
  Answer answer;
  answer.status = status;
  return answer;
}

void SetTag(Answer& answer, std::string etag) {
  answer.etag = std::move(etag);
  // The browser may keep the answer but must check the tag again before each use.
  answer.cacheControl = "no-cache";
}

std::string AnswerHead(const Answer& answer, bool headRequest, std::string_view keepAlive) {
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(answer.status));
  std::string head;
  // The disposition is added because it grows with the file name.
  head.reserve(256 + answer.disposition.size());
  auto field = [&head](std::string_view name, std::string_view value) {
    head.append(name).append(": ").append(value).append("\r\n");
  };
  head.append("HTTP/1.1 ").append(std::to_string(answer.status)).append(" ");
  head.append(reason.data(), reason.size()).append("\r\n");
  // Never in parts: an answer is always sent whole.
  if (headRequest) field("Accept-Ranges", "none");
  if (!answer.cacheControl.empty()) field("Cache-Control", answer.cacheControl);
  if (keepAlive.empty()) field("Connection", "close");
  if (!answer.disposition.empty()) field("Content-Disposition", answer.disposition);
  // The body's size is given even for HEAD, where the body itself is not sent.
  field("Content-Length", std::to_string(answer.body.size()));
  if (!answer.contentType.empty()) field("Content-Type", answer.contentType);
  if (!answer.etag.empty()) field("ETag", answer.etag);
  if (!keepAlive.empty()) field("Keep-Alive", keepAlive);
  // The blank line ends the head; the body, if any, follows.
  head.append("\r\n");
  return head;
}

}  // namespace quorel
