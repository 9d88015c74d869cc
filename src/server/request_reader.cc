// Reading requests out of a connection's bytes; see request_reader.h.
#include "server/request_reader.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace quorel {
namespace {

// Longer than any chunk-size line a client has reason to send.
constexpr size_t kMaxChunkSizeLine = 4096;
// Enough hexadecimal digits for any chunk under the body limit.
constexpr size_t kMaxChunkSizeDigits = 15;

// Fields that only say how the body travelled, or that ask for something
// the server does not offer (parts of an answer, an interim answer). The
// normalised request carries its body plainly, behind its own length.
constexpr std::string_view kDroppedFields[] = {"Content-Length",   "Transfer-Encoding",
                                               "Content-Encoding", "Content-Type",
                                               "Trailer",          "Range",
                                               "If-Range",         "Expect"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Visible characters and bytes above ASCII: no space, no control.
bool isTargetChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u > 0x20 && u < 0x7f) || u >= 0x80;
}

// A field value may hold tabs, spaces, visible characters and bytes above
// ASCII, never a control character (a stray CR or NUL included).
bool isValueChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7f);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits "name: value" into its parts; false when the line is no field.
bool parseField(std::string_view line, HeaderField& field) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return false;
  std::string_view value = trimmed(line.substr(colon + 1));
  if (!std::all_of(value.begin(), value.end(), isValueChar)) return false;
  field.name.assign(line.substr(0, colon));
  field.value.assign(value);
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

size_t RequestHead::Count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(
      fields.begin(), fields.end(), [&](const HeaderField& f) { return sameName(f.name, name); }));
}

const std::string* RequestHead::Find(std::string_view name) const {
  for (const HeaderField& f : fields) {
    if (sameName(f.name, name)) return &f.value;
  }
  return nullptr;
}

RequestReader::RequestReader(ReaderLimits limits, Admission admits)
    : limits_(limits), admits_(std::move(admits)) {}

bool RequestReader::TakeContinue() { return std::exchange(wantsContinue_, false); }

RequestReader::Outcome RequestReader::Read(std::string& in) {
  // What is read is dropped from `in` once, at the end: dropping each piece
  // as it is read would move the rest of the buffer again and again.
  size_t pos = 0;
  Outcome outcome = Outcome::kNeedMore;
  if (state_ == State::kDone) state_ = State::kHead;
  if (state_ == State::kHead) outcome = readHead(in, pos);
  if (outcome == Outcome::kNeedMore && state_ != State::kHead) outcome = readBody(in, pos);
  in.erase(0, pos);
  return outcome;
}

RequestReader::Outcome RequestReader::readHead(const std::string& in, size_t& pos) {
  // Empty lines before a request line are skipped (RFC 9112, 2.2).
  if (scanned_ == 0) {
    while (in.compare(pos, 2, "\r\n") == 0) pos += 2;
  }
  // From here on, offsets count from the head's first byte.
  const std::string_view unread = std::string_view(in).substr(pos);
  size_t end = unread.find("\r\n\r\n", scanned_ >= 3 ? scanned_ - 3 : 0);
  size_t headEnd = end == std::string_view::npos ? unread.size() : end + 4;
  lineEnds_ +=
      static_cast<size_t>(std::count(unread.begin() + static_cast<std::ptrdiff_t>(scanned_),
                                     unread.begin() + static_cast<std::ptrdiff_t>(headEnd), '\n'));
  scanned_ = headEnd;
  // The request line, the fields and the empty line that ends them.
  if (lineEnds_ > limits_.maxFields + 2 || headEnd > limits_.maxHeadBytes) {
    return refuse(431, "HEADERS_TOO_LARGE");
  }
  if (end == std::string_view::npos) return Outcome::kNeedMore;

  RequestHead head;
  std::string_view text = unread.substr(0, end + 2);
  size_t lineEnd = text.find("\r\n");
  std::string_view requestLine = text.substr(0, lineEnd);
  size_t firstSpace = requestLine.find(' ');
  size_t lastSpace = requestLine.rfind(' ');
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
    return refuse(400, "BAD_REQUEST");
  }
  head.method = requestLine.substr(0, firstSpace);
  head.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  head.version = requestLine.substr(lastSpace + 1);
  if (!isToken(head.method) || head.target.empty() ||
      !std::all_of(head.target.begin(), head.target.end(), isTargetChar) ||
      (head.version != "HTTP/1.1" && head.version != "HTTP/1.0")) {
    return refuse(400, "BAD_REQUEST");
  }
  for (size_t start = lineEnd + 2; start < text.size();) {
    size_t next = text.find("\r\n", start);
    std::string_view line = text.substr(start, next - start);
    if (line.size() + 2 > limits_.maxFieldLine) return refuse(431, "HEADERS_TOO_LARGE");
    HeaderField field;
    if (!parseField(line, field)) return refuse(400, "BAD_REQUEST");
    head.fields.push_back(std::move(field));
    start = next + 2;
  }
  headBytes_ = headEnd;
  fieldCount_ = head.fields.size();
  pos += headEnd;
  scanned_ = 0;
  lineEnds_ = 0;
  return startBody(head);
}

RequestReader::Outcome RequestReader::startBody(const RequestHead& head) {
  // One Host and one Origin: a second one could be read by something else
  // than what checked the first.
  if (head.Count("Host") > 1 || head.Count("Origin") > 1) return refuse(400, "BAD_REQUEST");

  size_t encodings = head.Count("Transfer-Encoding");
  size_t lengths = head.Count("Content-Length");
  if (encodings > 1 || lengths > 1 || (encodings == 1 && lengths == 1)) {
    return refuse(400, "BAD_REQUEST");
  }
  bool chunked = false;
  uint64_t length = 0;
  if (encodings == 1) {
    if (head.version == "HTTP/1.0") return refuse(400, "BAD_REQUEST");
    if (lowered(*head.Find("Transfer-Encoding")) != "chunked") {
      return refuse(501, "UNSUPPORTED_TRANSFER_ENCODING");
    }
    chunked = true;
  } else if (lengths == 1) {
    const std::string& digits = *head.Find("Content-Length");
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return refuse(400, "BAD_REQUEST");
    }
    length = digits.size() > 18 ? UINT64_MAX : std::stoull(digits);
  }
  const bool hasBody = chunked || length > 0;

  keepBody_ = admits_(head);
  wantsContinue_ = false;
  if (keepBody_) {
    for (const HeaderField& f : head.fields) {
      if (sameName(f.name, "Content-Encoding") && lowered(f.value) != "identity") {
        return refuse(415, "UNSUPPORTED_ENCODING");
      }
    }
    if (length > limits_.maxBodyBytes) return refuse(413, "TOO_LARGE");
    const std::string* expect = head.Find("Expect");
    wantsContinue_ =
        expect && lowered(*expect) == "100-continue" && head.version == "HTTP/1.1" && hasBody;
  } else if (length > limits_.maxBodyBytes || (hasBody && head.Find("Expect"))) {
    // Too much to read only to drop it, or a client still waiting to send
    // it: answered at once, and the connection closed.
    return refuse(403, "FORBIDDEN");
  }

  requestLine_ = head.method + " " + head.target + " " + head.version;
  keptFields_.clear();
  for (const HeaderField& f : head.fields) {
    bool dropped = std::any_of(std::begin(kDroppedFields), std::end(kDroppedFields),
                               [&](std::string_view name) { return sameName(f.name, name); });
    if (!dropped) keptFields_.push_back(f);
  }
  body_.clear();
  bodyBytes_ = 0;
  if (chunked) {
    state_ = State::kChunkSize;
  } else if (length > 0) {
    remaining_ = static_cast<size_t>(length);
    state_ = State::kLengthBody;
  } else {
    return finish();
  }
  return Outcome::kNeedMore;
}

void RequestReader::takeBodyBytes(const std::string& in, size_t& pos) {
  size_t n = std::min(in.size() - pos, remaining_);
  if (keepBody_) body_.append(in, pos, n);
  pos += n;
  remaining_ -= n;
  bodyBytes_ += n;
}

RequestReader::Outcome RequestReader::readBody(const std::string& in, size_t& pos) {
  for (;;) {
    const std::string_view unread = std::string_view(in).substr(pos);
    switch (state_) {
      case State::kLengthBody:
        takeBodyBytes(in, pos);
        return remaining_ > 0 ? Outcome::kNeedMore : finish();

      case State::kChunkSize: {
        size_t lineEnd = unread.find("\r\n");
        if (lineEnd == std::string_view::npos) {
          return unread.size() > kMaxChunkSizeLine ? refuse(400, "BAD_REQUEST")
                                                   : Outcome::kNeedMore;
        }
        std::string_view line = unread.substr(0, lineEnd);
        size_t digits = 0;
        uint64_t size = 0;
        for (int v; digits < line.size() && (v = hexValue(line[digits])) >= 0; ++digits) {
          size = size * 16 + static_cast<uint64_t>(v);
        }
        // Digits, then nothing, or extensions (";name=value"), which are
        // ignored.
        std::string_view rest = trimmed(line.substr(digits));
        if (digits == 0 || digits > kMaxChunkSizeDigits || lineEnd > kMaxChunkSizeLine ||
            (!rest.empty() && rest.front() != ';')) {
          return refuse(400, "BAD_REQUEST");
        }
        pos += lineEnd + 2;
        if (size == 0) {
          state_ = State::kTrailer;
        } else if (bodyBytes_ + size > limits_.maxBodyBytes) {
          return keepBody_ ? refuse(413, "TOO_LARGE") : refuse(403, "FORBIDDEN");
        } else {
          remaining_ = static_cast<size_t>(size);
          state_ = State::kChunkData;
        }
        break;
      }

      case State::kChunkData:
        takeBodyBytes(in, pos);
        if (remaining_ > 0) return Outcome::kNeedMore;
        state_ = State::kChunkEnd;
        break;

      case State::kChunkEnd:
        if (unread.size() < 2) return Outcome::kNeedMore;
        if (unread.substr(0, 2) != "\r\n") return refuse(400, "BAD_REQUEST");
        pos += 2;
        state_ = State::kChunkSize;
        break;

      case State::kTrailer: {
        // Trailer fields are read under the head's limits, and dropped.
        size_t lineEnd = unread.find("\r\n");
        size_t lineBytes = lineEnd == std::string_view::npos ? unread.size() : lineEnd + 2;
        if (headBytes_ + lineBytes > limits_.maxHeadBytes ||
            (lineEnd != 0 && lineBytes > limits_.maxFieldLine)) {
          return refuse(431, "HEADERS_TOO_LARGE");
        }
        if (lineEnd == std::string_view::npos) return Outcome::kNeedMore;
        headBytes_ += lineBytes;
        if (lineEnd == 0) {
          pos += 2;
          return finish();
        }
        HeaderField trailer;
        if (!parseField(unread.substr(0, lineEnd), trailer)) return refuse(400, "BAD_REQUEST");
        if (++fieldCount_ > limits_.maxFields) return refuse(431, "HEADERS_TOO_LARGE");
        pos += lineBytes;
        break;
      }

      case State::kHead:
      case State::kDone:
        return Outcome::kNeedMore;
    }
  }
}

RequestReader::Outcome RequestReader::refuse(int status, std::string_view code) {
  refusal_ = Refusal{status, code};
  state_ = State::kDone;
  return Outcome::kRefused;
}

RequestReader::Outcome RequestReader::finish() {
  if (!keepBody_) body_.clear();
  normalisedHead_ = requestLine_ + "\r\n";
  for (const HeaderField& f : keptFields_) normalisedHead_ += f.name + ": " + f.value + "\r\n";
  normalisedHead_ += "Content-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
  // The body has come whole: nobody waits for leave to send it any more.
  wantsContinue_ = false;
  state_ = State::kDone;
  return Outcome::kRequest;
}

}  // namespace quorel
