// Output rules of the JSON writer: escaping, field order, keys left out.
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include "model/vocabulary.h"

namespace quorel {
namespace {

struct EscapeCase {
  const char* name;
  std::string input;
  std::string want;
};

TEST(JSONWriterTest, EscapesText) {
  const EscapeCase cases[] = {
      {"plain", "Samsung A52", "\"Samsung A52\""},
      {"html specials", "<b>&</b>", "\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short control escapes", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {"other controls", std::string("\x01\x1f\b\f", 4), "\"\\u0001\\u001f\\u0008\\u000c\""},
      {"nul byte", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"line and paragraph separators", "x\u2028y\u2029z", "\"x\\u2028y\\u2029z\""},
      {"accents and arabic kept", "Réparé إصلاح", "\"Réparé إصلاح\""},
      {"four-byte character kept", "\xf0\x9f\x93\xb1", "\"\xf0\x9f\x93\xb1\""},
      {"replacement character kept", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"lone continuation byte", "a\x80z", "\"a\\ufffdz\""},
      {"invalid lead byte", "\xff", "\"\\ufffd\""},
      {"truncated sequence: one per byte", "\xe2\x82", "\"\\ufffd\\ufffd\""},
      {"truncated at end after text", "ok\xf0\x9f\x93", "\"ok\\ufffd\\ufffd\\ufffd\""},
      {"overlong form", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"surrogate half", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"delete is not escaped", "\x7f", "\"\x7f\""},
  };
  for (const EscapeCase& c : cases) {
    std::string out;
    AppendJSONString(out, c.input);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(JSONWriterTest, RepairFromEmptyRecordLeavesOutEmptyKeys) {
  Repair r;
  r.id = "r_000000000000000000000001";
  r.reference = "TR-1001";
  r.status = "DEPOSITED";
  r.costs.emplace();
  r.payments.emplace();
  r.createdAt = r.statusChangedAt = r.updatedAt = "2026-12-15T10:00:00Z";
  EXPECT_EQ(RepairJSON(r),
            "{\"id\":\"r_000000000000000000000001\",\"reference\":\"TR-1001\",\"deviceModel\":\"\","
            "\"issue\":\"\",\"price\":null,\"amountPaid\":0,\"status\":\"DEPOSITED\",\"costs\":[],"
            "\"payments\":[],\"createdAt\":\"2026-12-15T10:00:00Z\",\"statusChangedAt\":"
            "\"2026-12-15T10:00:00Z\",\"updatedAt\":\"2026-12-15T10:00:00Z\"}");
}

TEST(JSONWriterTest, FullRepairKeepsFieldOrder) {
  Repair r;
  r.id = "r_1";
  r.reference = "TR-1002";
  r.deviceModel = "iPhone 12";
  r.issue = "Écran";
  r.issue2 = "Batterie";
  r.issue3 = "FRP";
  r.customerName = "Amine";
  r.customerPhone = "0550 12 34 56";
  r.technicianName = "Karim";
  r.notes = "rayure";
  r.price = 0;
  r.amountPaid = -300;
  r.status = "NOT_REPAIRED";
  r.notRepairedReason = "pièce";
  r.costs = std::vector<Cost>{{"r_c", "écran", 4500}};
  r.payments = std::vector<Payment>{{"r_p1", 500, "2026-12-15T10:00:00Z", ""},
                                    {"r_p2", -800, "2026-12-15T11:00:00Z", "rendu"}};
  r.createdAt = "a";
  r.statusChangedAt = "b";
  r.updatedAt = "c";
  r.deleted = true;
  EXPECT_EQ(
      RepairJSON(r),
      "{\"id\":\"r_1\",\"reference\":\"TR-1002\",\"deviceModel\":\"iPhone 12\",\"issue\":"
      "\"Écran\",\"issue2\":\"Batterie\",\"issue3\":\"FRP\",\"customerName\":\"Amine\","
      "\"customerPhone\":\"0550 12 34 56\",\"technicianName\":\"Karim\",\"notes\":\"rayure\","
      "\"price\":0,\"amountPaid\":-300,\"status\":\"NOT_REPAIRED\",\"notRepairedReason\":"
      "\"pièce\",\"costs\":[{\"id\":\"r_c\",\"label\":\"écran\",\"amount\":4500}],"
      "\"payments\":[{\"id\":\"r_p1\",\"amount\":500,\"receivedAt\":\"2026-12-15T10:00:00Z\"},"
      "{\"id\":\"r_p2\",\"amount\":-800,\"receivedAt\":\"2026-12-15T11:00:00Z\",\"note\":"
      "\"rendu\"}],\"createdAt\":\"a\",\"statusChangedAt\":\"b\",\"updatedAt\":\"c\","
      "\"deleted\":true}");
}

TEST(JSONWriterTest, AbsentListsAreNull) {
  Repair r;
  EXPECT_NE(RepairJSON(r).find("\"costs\":null,\"payments\":null"), std::string::npos);

  Settings s;
  s.technicians.emplace();
  EXPECT_EQ(SettingsJSON(s),
            "{\"storeName\":\"\",\"phone\":\"\",\"address\":\"\",\"refPrefix\":\"\","
            "\"deviceModels\":null,\"issuePresets\":null,\"technicians\":[],\"lang\":\"\"}");
}

TEST(JSONWriterTest, FreshSettings) {
  EXPECT_EQ(SettingsJSON(DefaultSettings()),
            "{\"storeName\":\"\",\"phone\":\"\",\"address\":\"\",\"refPrefix\":\"TR\","
            "\"deviceModels\":null,\"issuePresets\":[\"Flash\",\"FRP\",\"Flash + FRP\"],"
            "\"technicians\":null,\"lang\":\"fr\"}");
}

TEST(JSONWriterTest, IntegersAtTheEdges) {
  std::string out;
  AppendJSONInt(out, INT64_MIN);
  out.push_back(' ');
  AppendJSONInt(out, INT64_MAX);
  EXPECT_EQ(out, "-9223372036854775808 9223372036854775807");
}

}  // namespace
}  // namespace quorel
