// JSON output with the program's escaping rules; see json_writer.h.
#include "json/json_writer.h"

#include <array>
#include <charconv>
#include <type_traits>
#include <variant>

#include "json/utf8.h"
#include "model/record_fields.h"
#include "platform/text.h"

namespace quorel {
namespace {

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  const unsigned char unit[2] = {static_cast<unsigned char>(code >> 8),
                                 static_cast<unsigned char>(code)};
  AppendHex(out, unit);
}

// Bytes written as they are: printable ASCII but for the quote, the
// backslash and the characters a page could read as markup.
constexpr std::array<bool, 256> kPlainBytes = [] {
  // Built at compile time. It marks 0x20 to 0x7f as plain, then takes back the five characters
  // that must always be escaped.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<size_t>(c)] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

}  // namespace

void AppendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  // Plain bytes and valid multi-byte sequences are not copied one at a time. They build up in a
  // run, and flush() appends that run in one call just before anything escaped is written.
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (kPlainBytes[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t n = ValidSequenceLength(s, i);
      // Only U+2028 and U+2029 (E2 80 A8 and E2 80 A9) are escaped among the valid sequences. The
      // mask accepts both A8 and A9, and the low bit picks the code: A9 gives 0x2028|1 = 0x2029.
      if (n == 3 && c == 0xe2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(s[i + 2]) & 0xfe) == 0xa8) {
        flush();
        AppendUnicodeEscape(out, 0x2028 | (static_cast<unsigned char>(s[i + 2]) & 1));
        i += 3;
        run = i;
      } else if (n > 0) {
        i += n;
      } else {
        flush();
        out.append("\\ufffd");
        ++i;
        run = i;
      }
      continue;
    }
    flush();
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        AppendUnicodeEscape(out, c);
        break;
    }
    ++i;
    run = i;
  }
  flush();
  out.push_back('"');
}

void AppendJSONInt(std::string& out, int64_t value) {
  // Twenty-four bytes hold the longest result, INT64_MIN at 20 characters. So to_chars cannot fail
  // here, and its error is not checked.
  char buf[24];
  auto [end, error] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void AppendJSONBool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

namespace {

// Writes `"key":` preceded by a comma unless it opens the object.
void Key(std::string& out, std::string_view key) {
  // out must not be empty, because back() on an empty string is undefined. A '{' just written
  // means this is the first key, so no comma is added.
  if (out.back() != '{') out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

// This is declared early because the recursion is mutual: AppendRecord writes list elements
// through AppendElement, and the Cost and Payment overloads of AppendElement call AppendRecord.
template <typename Record>
void AppendRecord(std::string& out, const Record& record);

void AppendElement(std::string& out, const std::string& text) { AppendJSONString(out, text); }
void AppendElement(std::string& out, const Cost& cost) { AppendRecord(out, cost); }
void AppendElement(std::string& out, const Payment& payment) { AppendRecord(out, payment); }

// A record's fields in the order of its table; an absent number or list as
// null, unless the table leaves it out.
template <typename Record>
void AppendRecord(std::string& out, const Record& record) {
  out.push_back('{');
  for (const Field<Record>& field : FieldsOf(record)) {
    std::visit(
        [&](auto member) {
          const auto& value = record.*member;
          using T = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>) {
            // An optional text is left out only when it is empty. A text that is not optional is
            // always written, even as "".
            if (field.optional() && value.empty()) return;
            Key(out, field.key);
            AppendJSONString(out, value);
          } else if constexpr (std::is_same_v<T, bool>) {
            if (field.optional() && !value) return;
            Key(out, field.key);
            AppendJSONBool(out, value);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            Key(out, field.key);
            AppendJSONInt(out, value);
          } else if constexpr (std::is_same_v<T, std::optional<int64_t>>) {
            // An absent number is left out only if its row is optional. Otherwise it is written as
            // null, so an absent Repair price becomes "price":null.
            if (field.optional() && !value) return;
            Key(out, field.key);
            if (value) {
              AppendJSONInt(out, *value);
            } else {
              out.append("null");
            }
          } else {  // a list
            // Lists follow the same rule. An optional list is left out when absent or empty, while
            // costs and payments (not optional) are written as null when absent and as [] when
            // empty.
            if (field.optional() && (!value || value->empty())) return;
            Key(out, field.key);
            if (!value) {
              out.append("null");
              // This return ends only the lambda for this field; the loop then goes on to the next
              // field.
              return;
            }
            out.push_back('[');
            for (size_t i = 0; i < value->size(); ++i) {
              if (i > 0) out.push_back(',');
              AppendElement(out, (*value)[i]);
            }
            out.push_back(']');
          }
        },
        field.member);
  }
  out.push_back('}');
}

void TextField(std::string& out, std::string_view key, const std::string& value) {
  Key(out, key);
  AppendJSONString(out, value);
}

}  // namespace

void AppendCost(std::string& out, const Cost& cost) { AppendRecord(out, cost); }
void AppendPayment(std::string& out, const Payment& payment) { AppendRecord(out, payment); }
void AppendRepair(std::string& out, const Repair& repair) { AppendRecord(out, repair); }
void AppendSettings(std::string& out, const Settings& settings) { AppendRecord(out, settings); }

void AppendOutboxItem(std::string& out, const OutboxItem& item) {
  // version is not written. It exists only in memory, so the state file keeps just kind and
  // localId.
  out.push_back('{');
  TextField(out, "kind", item.kind);
  TextField(out, "localId", item.localId);
  out.push_back('}');
}

void AppendOutgoingChange(std::string& out, const OutgoingChange& change) {
  out.push_back('{');
  TextField(out, "kind", change.item.kind);
  TextField(out, "localId", change.item.localId);
  Key(out, "data");
  // data is already JSON text, so it is appended without escaping. A null pointer, meaning the
  // record is gone, is written as null.
  out.append(change.data ? *change.data : std::string("null"));
  Key(out, "deleted");
  AppendJSONBool(out, change.deleted);
  out.push_back('}');
}

std::string RepairJSON(const Repair& repair) {
  std::string out;
  out.reserve(512);
  AppendRepair(out, repair);
  return out;
}

std::string SettingsJSON(const Settings& settings) {
  std::string out;
  AppendSettings(out, settings);
  return out;
}

}  // namespace quorel
