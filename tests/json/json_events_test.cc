// The state's JSON reader against nlohmann's own strict reader, which it
// stands in for: on every input, the same events with the same values, and
// the same verdict. Named cases for each rule of the grammar, then many
// damaged copies of a real state text.
#include "json/json_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "json/json_event_log.h"
#include "store/store.h"

namespace quorel {
namespace {

using JSON = nlohmann::json;

void ExpectSameAsNlohmann(const std::string& text, int stopAt = -1) {
  EventLog ours, theirs;
  ours.stopAt = theirs.stopAt = stopAt;
  const bool oursRead = ReadJSONEvents(text, ours);
  const bool theirsRead = ReadWithNlohmann(text, theirs);
  EXPECT_EQ(oursRead, theirsRead) << JSON(text).dump(-1, ' ', false,
                                                     JSON::error_handler_t::replace);
  EXPECT_EQ(ours.log, theirs.log) << JSON(text).dump(-1, ' ', false,
                                                     JSON::error_handler_t::replace);
}

TEST(JSONEventsTest, EachRuleOfTheGrammarAsNlohmannReadsIt) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"white space only", " \t\r\n"},
      {"literals", "[true,false,null]"},
      {"cut literal", "[tru]"},
      {"literal with a tail", "truex"},
      {"capital literal", "True"},
      {"empty object and list", "{\"a\":{},\"b\":[]}"},
      {"nested", "[[[{\"x\":[1,{\"y\":null}]}]]]"},
      {"white space everywhere", " { \"a\" : [ 1 , 2 ] , \"b\" : \"c\" } "},
      {"trailing comma in a list", "[1,]"},
      {"trailing comma in an object", "{\"a\":1,}"},
      {"missing colon", "{\"a\" 1}"},
      {"key not a string", "{1:2}"},
      {"missing comma", "[1 2]"},
      {"unclosed", "[1,2"},
      {"wrong closer", "[1}"},
      {"extra closer", "[1]]"},
      {"two values", "1 2"},
      {"value then garbage", "{}x"},
      {"zero", "0"},
      {"minus zero", "-0"},
      {"leading zero", "01"},
      {"leading zero in a list", "[01]"},
      {"minus alone", "-"},
      {"minus then letter", "-a"},
      {"plus sign", "+1"},
      {"fraction", "3.25"},
      {"dot without digits", "1."},
      {"dot first", ".5"},
      {"exponent", "[1e5,1E+5,1e-5,-2.5e3]"},
      {"exponent without digits", "1e"},
      {"exponent sign only", "1e+"},
      {"largest int64", "9223372036854775807"},
      {"smallest int64", "-9223372036854775808"},
      {"below int64", "-9223372036854775809"},
      {"largest uint64", "18446744073709551615"},
      {"above uint64", "18446744073709551616"},
      {"huge exponent", "1e400"},
      {"plain string", "\"Atelier Nour\""},
      {"Arabic", "\"ورشة النور\""},
      {"every escape", R"("\"\\\/\b\f\n\r\t")"},
      {"unicode escapes", R"("\u0041\u00e9\u0634\uD83D\uDE00")"},
      {"escaped NUL", R"("a\u0000b")"},
      {"lone high surrogate", R"("\uD83D")"},
      {"high surrogate then letter", R"("\uD83Dx")"},
      {"high surrogate then high", R"("\uD83D\uD83D")"},
      {"lone low surrogate", R"("\uDE00")"},
      {"bad hex", R"("\u00G0")"},
      {"short escape", R"("\u00")"},
      {"unknown escape", R"("\x41")"},
      {"raw control character", "\"a\tb\""},
      {"raw DEL",
       "\"a\x7f"
       "b\""},
      {"unclosed string", "\"abc"},
      {"backslash at the end", "\"abc\\"},
      {"overlong UTF-8", "\"\xC0\xAF\""},
      {"lone continuation byte", "\"\x80\""},
      {"cut UTF-8", "\"\xD8\""},
      {"UTF-16 surrogate in UTF-8", "\"\xED\xA0\x80\""},
      {"largest code point", "\"\xF4\x8F\xBF\xBF\""},
      {"beyond the largest code point", "\"\xF4\x90\x80\x80\""},
      {"four-byte overlong", "\"\xF0\x80\x80\x80\""},
      {"byte-order mark", "\xEF\xBB\xBF[1]"},
      {"broken byte-order mark", "\xEF\xBB[1]"},
      {"mark in the middle", "[\xEF\xBB\xBF 1]"},
      {"NUL after the value", std::string("[1]\0", 4)},
      {"duplicate keys", "{\"a\":1,\"a\":2}"},
      {"comment", "[1/*x*/]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAsNlohmann(c.text);
  }
}

TEST(JSONEventsTest, AHandlerThatRefusesStopsTheReading) {
  const std::string text = R"({"a":[1,-2,3.5,"x",true,null,{}],"b":"c"})";
  for (int stopAt = 1; stopAt <= 16; ++stopAt) {
    SCOPED_TRACE(stopAt);
    ExpectSameAsNlohmann(text, stopAt);
  }
}

// A state as the till writes it, then copies of it cut short and with
// bytes changed, swapped in or dropped: the two readers agree on each.
TEST(JSONEventsTest, DamagedStatesAreReadAsNlohmannReadsThem) {
  Store store(nullptr);
  Settings settings;
  settings.storeName = "ورشة النور \"Nour\"";
  ASSERT_TRUE(store.SaveSettings(settings));
  for (int i = 0; i < 3; ++i) {
    Repair r;
    r.deviceModel = "Galaxy A" + std::to_string(i);
    r.customerName = "Amine\tBenali \\ é 😀";
    r.notes = "écran\nfissuré";
    r.price = 4500 + i;
    ASSERT_TRUE(store.CreateRepair(r));
  }
  const std::string state = store.WholeStateJSON();
  ExpectSameAsNlohmann(state);

  const std::string alphabet = "{}[]\",:\\/0123456789-+.eEtrufalsn \t\n\x80\xC3\xA9\xEF\x01u";
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = state;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !damaged.empty(); ++e) {
      const size_t at = random() % damaged.size();
      switch (random() % 4) {
        case 0:
          damaged[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          damaged.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        case 2:
          damaged.erase(at, 1 + random() % 4);
          break;
        default:
          damaged.resize(at);
          break;
      }
    }
    ExpectSameAsNlohmann(damaged);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace quorel
