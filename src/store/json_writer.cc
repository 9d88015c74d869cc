// JSON output with the program's escaping rules; see json_writer.h.
#include "store/json_writer.h"

#include "store/utf8.h"

#include <cstdio>

namespace quorel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  char buf[6] = {'\\',
                 'u',
                 kHex[(code >> 12) & 0xf],
                 kHex[(code >> 8) & 0xf],
                 kHex[(code >> 4) & 0xf],
                 kHex[code & 0xf]};
  out.append(buf, sizeof buf);
}

}  // namespace

// Bytes that need no escaping build up as a run starting at `run` and are copied in one append by
// flush; every escape first flushes the run, writes its replacement, then starts the run again
// after the bytes it consumed.
void AppendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t n = ValidSequenceLength(s, i);
      // E2 80 A8 and E2 80 A9 encode U+2028 and U+2029 in UTF-8; the mask clears the low bit so
      // both match, and that bit then picks which escape is written.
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
  // Copies whatever run is still pending when the end is reached.
  flush();
  out.push_back('"');
}

void AppendJSONInt(std::string& out, int64_t value) {
  char buf[24];
  // 24 bytes hold the longest int64, -9223372036854775808, together with its NUL.
  int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
  out.append(buf, static_cast<size_t>(n));
}

void AppendJSONBool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

namespace {

// Writes `"key":` preceded by a comma unless it opens the object.
void Key(std::string& out, std::string_view key) {
  // The comma depends on the last character written, so each field must follow either the object's
  // opening brace or a complete value, and `out` must not be empty.
  if (out.back() != '{') out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

void TextField(std::string& out, std::string_view key, const std::string& value) {
  Key(out, key);
  AppendJSONString(out, value);
}

// An empty text is left out entirely rather than written as "".
void TextFieldUnlessEmpty(std::string& out, std::string_view key, const std::string& value) {
  if (!value.empty()) TextField(out, key, value);
}

void IntFieldUnlessAbsent(std::string& out, std::string_view key,
                          const std::optional<int64_t>& value) {
  // An absent value writes neither the key nor a value.
  if (!value) return;
  Key(out, key);
  AppendJSONInt(out, *value);
}

void AppendText(std::string& out, const std::string& value) { AppendJSONString(out, value); }

template <typename T, typename AppendOne>
void ListField(std::string& out, std::string_view key, const std::optional<std::vector<T>>& list,
               AppendOne append_one) {
  Key(out, key);
  // An absent list is written as null, while a present but empty one is written as [].
  if (!list) {
    out.append("null");
    return;
  }
  out.push_back('[');
  for (size_t i = 0; i < list->size(); ++i) {
    if (i > 0) out.push_back(',');
    append_one(out, (*list)[i]);
  }
  out.push_back(']');
}

}  // namespace

void AppendCost(std::string& out, const Cost& cost) {
  out.push_back('{');
  TextField(out, "id", cost.id);
  TextField(out, "label", cost.label);
  Key(out, "amount");
  AppendJSONInt(out, cost.amount);
  out.push_back('}');
}

void AppendPayment(std::string& out, const Payment& payment) {
  out.push_back('{');
  TextField(out, "id", payment.id);
  Key(out, "amount");
  AppendJSONInt(out, payment.amount);
  TextField(out, "receivedAt", payment.receivedAt);
  TextFieldUnlessEmpty(out, "note", payment.note);
  out.push_back('}');
}

// Keys are written in the order of kRepairFields, which the decoder relies on to find each key at
// the first place it looks; status, price, amountPaid, costs, createdAt and statusChangedAt are
// what AppendFiguresRow reads back.
void AppendRepair(std::string& out, const Repair& r) {
  out.push_back('{');
  TextField(out, "id", r.id);
  TextField(out, "reference", r.reference);
  TextField(out, "deviceModel", r.deviceModel);
  TextField(out, "issue", r.issue);
  TextFieldUnlessEmpty(out, "issue2", r.issue2);
  TextFieldUnlessEmpty(out, "issue3", r.issue3);
  TextFieldUnlessEmpty(out, "customerName", r.customerName);
  TextFieldUnlessEmpty(out, "customerPhone", r.customerPhone);
  TextFieldUnlessEmpty(out, "technicianName", r.technicianName);
  TextFieldUnlessEmpty(out, "notes", r.notes);
  TextFieldUnlessEmpty(out, "imei", r.imei);
  TextFieldUnlessEmpty(out, "passcode", r.passcode);
  // Accessories are left out when absent or empty, unlike costs and payments, which always write
  // their key.
  if (r.accessories && !r.accessories->empty())
    ListField(out, "accessories", r.accessories, AppendText);
  TextFieldUnlessEmpty(out, "condition", r.condition);
  IntFieldUnlessAbsent(out, "warrantyDays", r.warrantyDays);
  Key(out, "price");
  // The price key is always present, and is null when no price is set.
  if (r.price) {
    AppendJSONInt(out, *r.price);
  } else {
    out.append("null");
  }
  Key(out, "amountPaid");
  AppendJSONInt(out, r.amountPaid);
  TextField(out, "status", r.status);
  TextFieldUnlessEmpty(out, "notRepairedReason", r.notRepairedReason);
  ListField(out, "costs", r.costs, AppendCost);
  ListField(out, "payments", r.payments, AppendPayment);
  TextField(out, "createdAt", r.createdAt);
  TextField(out, "statusChangedAt", r.statusChangedAt);
  TextField(out, "updatedAt", r.updatedAt);
  TextFieldUnlessEmpty(out, "readyMessageAt", r.readyMessageAt);
  // Only a deleted repair carries this key.
  if (r.deleted) {
    Key(out, "deleted");
    out.append("true");
  }
  out.push_back('}');
}

// The three lists here always write their key, null when absent, while the texts from countryCode
// on are left out when empty.
void AppendSettings(std::string& out, const Settings& s) {
  out.push_back('{');
  TextField(out, "storeName", s.storeName);
  TextField(out, "phone", s.phone);
  TextField(out, "address", s.address);
  TextField(out, "refPrefix", s.refPrefix);
  ListField(out, "deviceModels", s.deviceModels, AppendText);
  ListField(out, "issuePresets", s.issuePresets, AppendText);
  ListField(out, "technicians", s.technicians, AppendText);
  TextField(out, "lang", s.lang);
  TextFieldUnlessEmpty(out, "countryCode", s.countryCode);
  TextFieldUnlessEmpty(out, "readyMessageFr", s.readyMessageFr);
  TextFieldUnlessEmpty(out, "readyMessageAr", s.readyMessageAr);
  TextFieldUnlessEmpty(out, "ticketFormat", s.ticketFormat);
  TextFieldUnlessEmpty(out, "labelSize", s.labelSize);
  TextFieldUnlessEmpty(out, "ticketConditions", s.ticketConditions);
  IntFieldUnlessAbsent(out, "warrantyDays", s.warrantyDays);
  out.push_back('}');
}

void AppendOutboxItem(std::string& out, const OutboxItem& item) {
  out.push_back('{');
  TextField(out, "kind", item.kind);
  TextField(out, "localId", item.localId);
  out.push_back('}');
}

// The item's kind and localId are written flat beside the data, not nested the way
// AppendOutboxItem would write them.
void AppendOutgoingChange(std::string& out, const OutgoingChange& change) {
  out.push_back('{');
  TextField(out, "kind", change.item.kind);
  TextField(out, "localId", change.item.localId);
  Key(out, "data");
  // `data` is copied as it stands, so it must already be JSON text; absent data is written as
  // null.
  out.append(change.data ? *change.data : std::string("null"));
  Key(out, "deleted");
  AppendJSONBool(out, change.deleted);
  out.push_back('}');
}

std::string RepairJSON(const Repair& repair) {
  std::string out;
  // Reserves room for a typical repair so that the appends rarely reallocate.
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
