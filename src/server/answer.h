// Answer: what the server writes back for one request, and the one set of
// helpers that make answers: JSON and a line feed, a file to download, a
// shared immutable text (the repair list, the page's files), and an empty
// answer. AnswerHead writes an answer's status line and header fields, the
// same way for every answer.
//
// An answer's body is never copied on its way out: it is held by `owner`
// (or is static, as the page's files are), so every client sent the same
// text shares it, and a client still reading an older text keeps it whole.
// `afterAnswer`, when set, runs once the answer has been written or has
// failed to be: a change asks for a sync run there, so that the run never
// delays the answer. A plain value, moved from the routes to the
// connection that writes it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorel {

inline constexpr std::string_view kJSONType = "application/json; charset=utf-8";

struct Answer {
  int status = 200;
  std::string_view contentType;   // none for an empty answer
  std::string_view cacheControl;  // none when empty
  std::string etag;               // quoted, as the header carries it; none when empty
  std::string disposition;        // Content-Disposition; none when empty
  std::shared_ptr<const void> owner;
  std::string_view body;  // held by `owner`, or static
  std::function<void()> afterAnswer;
};

// `json` and one line feed.
Answer JSONAnswer(int status, std::string json);
// {"error":CODE} and one line feed.
Answer ErrorAnswer(int status, std::string_view code);
// A file to download, never kept by the browser, named for saving.
Answer FileAnswer(std::string_view name, std::string bytes);
// `text`, shared with every other answer that holds it.
Answer SharedAnswer(std::string_view contentType, std::shared_ptr<const std::string> text);
// Bytes that live as long as the program (the page's files).
Answer StaticAnswer(std::string_view contentType, std::string_view bytes);
// A status alone.
Answer EmptyAnswer(int status);

// Marks `answer` with `etag`: the browser keeps it, and checks it again
// each time it uses it.
void SetTag(Answer& answer, std::string etag);

// The status line and header fields of `answer`, in the order of their
// names. For a HEAD request the body is announced but not sent. With
// `keepAlive` (the Keep-Alive field's value) the connection carries on;
// without, the answer says that it closes.
std::string AnswerHead(const Answer& answer, bool headRequest, std::string_view keepAlive);

}  // namespace quorel
