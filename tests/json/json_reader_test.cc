// Reading rules for request bodies: lenient per field, bounded in depth.
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include "json/json_writer.h"

namespace quorel {
namespace {

TEST(JSONReaderTest, PriceCases) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"integer", R"({"price":1500})", 1500},
      {"zero differs from absent", R"({"price":0})", 0},
      {"negative", R"({"price":-20})", -20},
      {"absent", R"({})", std::nullopt},
      {"null", R"({"price":null})", std::nullopt},
      {"text counts as 0", R"({"price":"1500"})", 0},
      {"fraction counts as 0", R"({"price":1500.5})", 0},
      {"whole number with fraction part counts as 0", R"({"price":1500.0})", 0},
      {"exponent counts as 0", R"({"price":1e3})", 0},
      {"boolean counts as 0", R"({"price":true})", 0},
      {"list counts as 0", R"({"price":[1]})", 0},
      {"largest int64", R"({"price":9223372036854775807})", INT64_MAX},
      {"smallest int64", R"({"price":-9223372036854775808})", INT64_MIN},
      {"beyond int64 counts as 0", R"({"price":9223372036854775808})", 0},
      {"later duplicate wins", R"({"price":1,"price":2})", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadRepairBody(c.body).price, c.want) << c.name;
  }
}

TEST(JSONReaderTest, WrongTypeEmptiesOnlyThatField) {
  Repair r =
      ReadRepairBody(R"({"deviceModel":42,"issue":"Écran","customerName":["x"],"price":"1500",)"
                     R"("status":"QUEUED","deleted":"yes","costs":{"a":1},"unknown":true})");
  EXPECT_EQ(r.deviceModel, "");
  EXPECT_EQ(r.issue, "Écran");
  EXPECT_EQ(r.customerName, "");
  EXPECT_EQ(r.price, 0);
  EXPECT_EQ(r.status, "QUEUED");
  EXPECT_FALSE(r.deleted);
  EXPECT_FALSE(r.costs.has_value());
}

TEST(JSONReaderTest, ListsAndTheirElements) {
  Repair r = ReadRepairBody(R"({"payments":[{"id":"p1","amount":500,"receivedAt":"t"},null,7,)"
                            R"({"amount":2.5,"note":"n"}],"costs":[]})");
  ASSERT_TRUE(r.payments.has_value());
  ASSERT_EQ(r.payments->size(), 4u);
  EXPECT_EQ((*r.payments)[0].id, "p1");
  EXPECT_EQ((*r.payments)[0].amount, 500);
  EXPECT_EQ((*r.payments)[1].amount, 0);
  EXPECT_EQ((*r.payments)[2].id, "");
  EXPECT_EQ((*r.payments)[3].amount, 0);
  EXPECT_EQ((*r.payments)[3].note, "n");
  ASSERT_TRUE(r.costs.has_value());
  EXPECT_TRUE(r.costs->empty());

  Settings s = ReadSettingsBody(R"({"technicians":["Karim",3,null],"deviceModels":null})");
  ASSERT_TRUE(s.technicians.has_value());
  EXPECT_EQ(*s.technicians, (std::vector<std::string>{"Karim", "", ""}));
  EXPECT_FALSE(s.deviceModels.has_value());
  EXPECT_FALSE(s.issuePresets.has_value());
}

TEST(JSONReaderTest, BodiesThatGiveAnEmptyRecord) {
  const std::string empty = RepairJSON(Repair{});
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"spaces", "  \n"},
      {"not json", "deviceModel=x"},
      {"truncated object", R"({"deviceModel":"x")"},
      {"a list", R"([{"deviceModel":"x"}])"},
      {"a text", R"("x")"},
      {"null", "null"},
      {"raw control character in a text", "{\"deviceModel\":\"a\nb\"}"},
  };
  for (const auto& [name, body] : cases) {
    EXPECT_EQ(RepairJSON(ReadRepairBody(body)), empty) << name;
  }
}

TEST(JSONReaderTest, StrayCharactersReadAsReplacementCharacters) {
  struct Case {
    const char* name;
    std::string body;
    std::string wantNotes;
  };
  const Case cases[] = {
      {"latin-1 byte", "{\"notes\":\"caf\xe9\",\"customerName\":\"Amine\"}", "caf\xef\xbf\xbd"},
      {"truncated sequence", "{\"notes\":\"a\xe2\x82\",\"customerName\":\"Amine\"}",
       "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"lone high surrogate", R"({"notes":"x \ud83d","customerName":"Amine"})", "x \xef\xbf\xbd"},
      {"lone low surrogate", R"({"notes":"\udc00y","customerName":"Amine"})", "\xef\xbf\xbdy"},
      {"high then a non-surrogate escape", R"({"notes":"\ud83d\u0041","customerName":"Amine"})",
       "\xef\xbf\xbd"
       "A"},
      {"a real pair is kept", R"({"notes":"\ud83d\udcf1","customerName":"Amine"})",
       "\xf0\x9f\x93\xb1"},
      {"escaped backslash before u is not an escape",
       R"({"notes":"\\ud83d","customerName":"Amine"})", "\\ud83d"},
  };
  for (const Case& c : cases) {
    Repair r = ReadRepairBody(c.body);
    EXPECT_EQ(r.notes, c.wantNotes) << c.name;
    EXPECT_EQ(r.customerName, "Amine") << c.name;
  }
}

TEST(JSONReaderTest, OnlyTheFirstValueIsRead) {
  EXPECT_EQ(ReadRepairBody(R"({"deviceModel":"A"} {"deviceModel":"B"})").deviceModel, "A");
  EXPECT_EQ(ReadRepairBody(R"({"deviceModel":"A"}garbage)").deviceModel, "A");
}

TEST(JSONReaderTest, NestingIsBounded) {
  std::string atLimit = std::string(kMaxJSONDepth, '[') + std::string(kMaxJSONDepth, ']');
  EXPECT_TRUE(ParseFirstValue(atLimit).has_value());
  std::string beyond = "[" + atLimit + "]";
  EXPECT_FALSE(ParseFirstValue(beyond).has_value());

  // A million openings must neither crash nor recurse.
  std::string hostile(1000000, '[');
  EXPECT_FALSE(ParseFirstValue(hostile).has_value());
  std::string hostileObject = "{\"notes\":";
  for (int i = 0; i < 200000; ++i) hostileObject += "{\"a\":";
  EXPECT_EQ(ReadRepairBody(hostileObject).notes, "");
}

TEST(JSONReaderTest, ExactIntegers) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"0", 0},     {"-0", 0},     {"12", 12},    {"-12", -12},
      {"1.0", {}},  {"1e2", {}},   {"\"5\"", {}}, {"18446744073709551615", {}},
      {"null", {}}, {"false", {}},
  };
  for (const Case& c : cases) {
    std::optional<JSON> v = ParseFirstValue(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(ExactInt(*v), c.want) << c.text;
  }
}

}  // namespace
}  // namespace quorel
