// Reading push and pull bodies in one pass; see sync_request.h.
#include "cloud/sync_request.h"

#include <cstdint>

#include "json/json_events.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace quorel::cloud {
namespace {

// Writes the events of one JSON value back as compact JSON.
class ValueWriter {
 public:
  explicit ValueWriter(std::string& out) : out_(out) {}
  // True once a value was begun and every container in it is closed: right after a lone scalar, or
  // after the bracket that closes the first container.
  bool done() const { return started_ && open_.empty(); }

  void Null() { scalar("null"); }
  void Bool(bool value) { scalar(value ? "true" : "false"); }
  void Int(int64_t value) {
    beforeValue();
    AppendJSONInt(out_, value);
  }
  void Unsigned(uint64_t value) { scalar(std::to_string(value)); }
  // A number with a fraction or an exponent, as it was written.
  void Number(const std::string& text) { scalar(text); }
  void String(const std::string& text) {
    beforeValue();
    AppendJSONString(out_, text);
  }
  // A key writes its own comma and sets afterKey_, so the value that follows adds none.
  void Key(const std::string& key) {
    if (!open_.back()) out_.push_back(',');
    open_.back() = false;
    AppendJSONString(out_, key);
    out_.push_back(':');
    afterKey_ = true;
  }
  void Open(char bracket) {
    beforeValue();
    out_.push_back(bracket);
    open_.push_back(true);
  }
  void Close(char bracket) {
    out_.push_back(bracket);
    open_.pop_back();
  }

 private:
  void scalar(std::string_view text) {
    beforeValue();
    out_.append(text);
  }
  // A value right after a key writes no comma. Any other value inside a container gets one unless
  // it is that container's first.
  void beforeValue() {
    started_ = true;
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (!open_.empty()) {
      if (!open_.back()) out_.push_back(',');
      open_.back() = false;
    }
  }

  std::string& out_;
  std::vector<bool> open_;  // per open container: nothing written in it yet
  bool afterKey_ = false;
  bool started_ = false;
};

// A name is bounded in length and free of ASCII control bytes. Bytes of 0x80 and above pass, so
// UTF-8 names are kept.
bool IsName(const std::string& text) {
  if (text.size() > kMaxNameBytes) return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// The reader's events, for both bodies: the top object's text fields, and
// for a push its "changes", each change's record rewritten as it streams.
class BodyReader {
 public:
  explicit BodyReader(bool push) : push_(push) {}

  bool null() {
    return scalar([&] { writer_->Null(); }, Value::kNull);
  }
  bool boolean(bool value) {
    // Kept for changeField, which reads it for "deleted".
    flag_ = value;
    return scalar([&] { writer_->Bool(value); }, Value::kBool);
  }
  bool number_integer(int64_t value) {
    return scalar([&] { writer_->Int(value); }, Value::kOther);
  }
  bool number_unsigned(uint64_t value) {
    return scalar([&] { writer_->Unsigned(value); }, Value::kOther);
  }
  bool number_float(double, const std::string& text) {
    return scalar([&] { writer_->Number(text); }, Value::kOther);
  }
  bool string(std::string& value) {
    // Kept as a pointer so a field can take the string by move instead of copying it.
    text_ = &value;
    return scalar([&] { writer_->String(value); }, Value::kText);
  }
  bool key(std::string& key) {
    // Keys inside a record are written through. Keys inside a skipped value leave key_ as it was,
    // so key_ names the last member met at the top or in a change.
    if (writer_) {
      writer_->Key(key);
    } else if (skipDepth_ == 0) {
      key_ = key;
    }
    return true;
  }
  bool start_object(size_t) { return open('{'); }
  bool end_object() { return close('}'); }
  bool start_array(size_t) { return open('['); }
  bool end_array() { return close(']'); }

  PushRequest push;
  PullRequest pull;

 private:
  enum class Value { kNull, kBool, kText, kOther };
  // Where the reader stands, by depth: 1 the top object, 2 the changes
  // array, 3 one change.
  bool inTop() const { return depth_ == 1; }
  bool inChanges() const { return depth_ == 2 && changesOpen_; }
  bool inChange() const { return depth_ == 3 && changesOpen_; }

  template <typename Write>
  bool scalar(Write&& write, Value type) {
    // While a record is being written, every scalar goes to it, and the writer is dropped once
    // that value is whole.
    if (writer_) {
      write();
      if (writer_->done()) writer_.reset();
      return true;
    }
    if (skipDepth_ > 0) return true;
    if (depth_ == 0) return false;  // the body is not an object
    if (inTop()) return topField(type);
    if (inChanges()) return false;  // a change that is not an object
    if (inChange()) return changeField(type, write);
    return true;
  }

  bool topField(Value type) {
    std::string* field = nullptr;
    if (key_ == "token") field = push_ ? &push.token : &pull.token;
    if (key_ == "fingerprint") field = push_ ? &push.fingerprint : &pull.fingerprint;
    if (push_ && key_ == "since") field = &push.since;
    if (!push_ && key_ == "from") field = &pull.from;
    if (push_ && key_ == "changes") {
      // "changes" given as a scalar may only be null, which clears the list.
      if (type != Value::kNull) return false;
      push.changes.clear();
      return true;
    }
    if (!field) return true;
    if (type == Value::kNull) {
      field->clear();
      return true;
    }
    if (type != Value::kText) return false;
    *field = std::move(*text_);
    // "since" takes any text; the other fields must also pass IsName.
    return key_ == "since" || IsName(*field);
  }

  template <typename Write>
  bool changeField(Value type, Write& write) {
    IncomingChange& change = push.changes.back();
    if (key_ == "kind" || key_ == "localId") {
      if (type != Value::kText) return false;
      (key_ == "kind" ? change.kind : change.localId) = std::move(*text_);
      return true;
    }
    if (key_ == "deleted") {
      if (type != Value::kBool && type != Value::kNull) return false;
      // Null reads as not deleted.
      change.deleted = type == Value::kBool && flag_;
      return true;
    }
    if (key_ == "data") {
      // A scalar record, such as "data": 5, is written at once and the writer dropped. A container
      // record is started in open.
      change.data.clear();
      writer_.emplace(change.data);
      write();
      writer_.reset();
    }
    return true;
  }

  bool open(char bracket) {
    // The depth limit is checked before anything else, also inside records and skipped values.
    if (++depth_ > kMaxJSONDepth) return false;
    if (writer_) {
      writer_->Open(bracket);
      return true;
    }
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    if (depth_ == 1) return bracket == '{';
    if (depth_ == 2) {
      if (push_ && key_ == "changes") {
        if (bracket != '[') return false;
        push.changes.clear();
        changesOpen_ = true;
        return true;
      }
      if (key_ == "token" || key_ == "fingerprint" || key_ == "since" || key_ == "from") {
        return false;
      }
      // Any other container at the top, such as an unknown key's object, is passed over whole.
      skipDepth_ = 1;
      return true;
    }
    if (inChange()) {
      if (bracket != '{') return false;
      push.changes.emplace_back();
      // A change without "data" keeps this null record.
      push.changes.back().data = "null";
      return true;
    }
    if (depth_ == 4 && changesOpen_) {
      if (key_ == "data") {
        IncomingChange& change = push.changes.back();
        change.data.clear();
        writer_.emplace(change.data);
        // The opening bracket is written here. Later events go through scalar, key and close until
        // the writer is done.
        writer_->Open(bracket);
        return true;
      }
      if (key_ == "kind" || key_ == "localId" || key_ == "deleted") return false;
      // Containers under the change's other keys are passed over.
      skipDepth_ = 1;
      return true;
    }
    return false;
  }

  bool close(char bracket) {
    // Depth drops before the checks, so depth 2 here means a change object has just closed, and
    // depth 1 means the changes array has.
    --depth_;
    if (writer_) {
      writer_->Close(bracket);
      if (writer_->done()) writer_.reset();
      return true;
    }
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    if (depth_ == 2 && changesOpen_) {
      // One change read whole.
      const IncomingChange& change = push.changes.back();
      // A change is refused unless both kind and localId were given and both pass IsName.
      return !change.kind.empty() && !change.localId.empty() && IsName(change.kind) &&
             IsName(change.localId);
    }
    if (depth_ == 1 && changesOpen_) changesOpen_ = false;
    return true;
  }

  const bool push_;
  int depth_ = 0;
  int skipDepth_ = 0;  // inside a value that is passed over
  bool changesOpen_ = false;
  std::string key_;
  std::string* text_ = nullptr;
  bool flag_ = false;
  std::optional<ValueWriter> writer_;  // while a change's record is written
};

}  // namespace

// None when any handler refuses the body. Otherwise the push holds each change in the order sent,
// with its record as compact JSON.
std::optional<PushRequest> ReadPushRequest(std::string_view body) {
  BodyReader reader(true);
  if (!ReadJSONEvents(body, reader)) return std::nullopt;
  return std::move(reader.push);
}

std::optional<PullRequest> ReadPullRequest(std::string_view body) {
  BodyReader reader(false);
  if (!ReadJSONEvents(body, reader)) return std::nullopt;
  return std::move(reader.pull);
}

}  // namespace quorel::cloud
