// Reading push and pull bodies: what is taken, how a record is written
// back, and what refuses a body.
#include "cloud/sync_request.h"

#include <gtest/gtest.h>

namespace quorel::cloud {
namespace {

// The key " fingerprint", with a leading space, is a different key and does not override
// "fingerprint".
TEST(SyncRequestTest, APushsFieldsAndChangesAreTaken) {
  std::optional<PushRequest> push = ReadPushRequest(
      R"({"changes":[{"kind":"repair","localId":"r_1","data":{"id":"r_1","price":null},"deleted":true},)"
      R"({"kind":"setting","localId":"main","data":{"storeName":"X"}},)"
      R"({"localId":"r_2","kind":"repair","deleted":null}]," fingerprint":"no",)"
      R"("fingerprint":"fp","since":"2026-12-01T10:00:00.5Z","token":"qc_t"})");
  ASSERT_TRUE(push);
  EXPECT_EQ(push->token, "qc_t");
  EXPECT_EQ(push->fingerprint, "fp");
  EXPECT_EQ(push->since, "2026-12-01T10:00:00.5Z");
  ASSERT_EQ(push->changes.size(), 3u);
  EXPECT_EQ(push->changes[0].kind, "repair");
  EXPECT_EQ(push->changes[0].localId, "r_1");
  // `data` is kept as compact JSON text.
  EXPECT_EQ(push->changes[0].data, R"({"id":"r_1","price":null})");
  EXPECT_TRUE(push->changes[0].deleted);
  EXPECT_EQ(push->changes[1].data, R"({"storeName":"X"})");
  // `deleted` defaults to false when absent.
  EXPECT_FALSE(push->changes[1].deleted);
  EXPECT_EQ(push->changes[2].localId, "r_2");
  // A change with no `data` gets the text "null". `deleted: null` does not refuse the body.
  EXPECT_EQ(push->changes[2].data, "null");
}

TEST(SyncRequestTest, ARecordIsWrittenBackCompactInItsOwnKeyOrder) {
  struct Case {
    const char* data;
    const char* written;
  };
  const Case cases[] = {
      {R"({ "z" : 1 , "a" : [ 1 , -2 , 3.50 , 1e3 , 18446744073709551615 ] })",
       R"({"z":1,"a":[1,-2,3.50,1e3,18446744073709551615]})"},
      {R"({"n":"<b>&amp;\u2028\u00e9\ud83d\ude00\"\\\/"})",
       "{\"n\":\"\\u003cb\\u003e\\u0026amp;\\u2028\xc3\xa9\xf0\x9f\x98\x80\\\"\\\\/\"}"},
      {R"({"a":{},"b":[],"c":[{}],"d":[[],[{"e":false}]],"f":true,"g":null})",
       R"({"a":{},"b":[],"c":[{}],"d":[[],[{"e":false}]],"f":true,"g":null})"},
      {R"("text")", R"("text")"},
      {R"(12)", R"(12)"},
      {R"([1,{"a":2}])", R"([1,{"a":2}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::optional<PushRequest> push =
        ReadPushRequest(std::string(R"({"changes":[{"kind":"k","localId":"l","data":)") + c.data +
                        R"(,"deleted":false}],"fingerprint":"fp","token":"t"})");
    ASSERT_TRUE(push);
    ASSERT_EQ(push->changes.size(), 1u);
    EXPECT_EQ(push->changes[0].data, c.written);
  }
}

TEST(SyncRequestTest, RefusedBodies) {
  const char* bodies[] = {
      "",
      "null",
      "[]",
      R"({"changes":[],"token":"t"} {})",
      R"({"changes":"none","fingerprint":"fp"})",
      R"({"changes":[null],"fingerprint":"fp"})",
      R"({"changes":[{"localId":"l"}],"fingerprint":"fp"})",
      R"({"changes":[{"kind":"","localId":"l"}],"fingerprint":"fp"})",
      R"({"changes":[{"kind":"k","localId":["l"]}],"fingerprint":"fp"})",
      R"({"changes":[{"kind":"k","localId":"l","deleted":1}],"fingerprint":"fp"})",
      R"({"changes":[{"kind":"k\n","localId":"l"}],"fingerprint":"fp"})",
      R"({"changes":[],"token":{"t":1}})",
      R"({"changes":[],"since":5})",
      R"({"changes":[],"fingerprint":"fp","token":"t",})",
  };
  for (const char* body : bodies) {
    EXPECT_FALSE(ReadPushRequest(body)) << body;
  }
  // 1200 levels of nesting are refused while 900 are accepted.
  std::string deep = R"({"changes":[{"kind":"k","localId":"l","data":)" + std::string(1200, '[') +
                     std::string(1200, ']') + "}]}";
  EXPECT_FALSE(ReadPushRequest(deep));
  std::string fine = R"({"changes":[{"kind":"k","localId":"l","data":)" + std::string(900, '[') +
                     std::string(900, ']') + "}]}";
  // Accepted with neither fingerprint nor token, so this reader does not require them.
  EXPECT_TRUE(ReadPushRequest(fine));
}

TEST(SyncRequestTest, APullsFields) {
  std::optional<PullRequest> pull =
      ReadPullRequest(R"({"token":"t","fingerprint":"fp","from":"fp-old","changes":[1,2]})");
  ASSERT_TRUE(pull);
  EXPECT_EQ(pull->token, "t");
  EXPECT_EQ(pull->fingerprint, "fp");
  EXPECT_EQ(pull->from, "fp-old");
  // `from` must be a string when present.
  EXPECT_FALSE(ReadPullRequest(R"({"token":"t","from":7})"));
  EXPECT_FALSE(ReadPullRequest(R"({"token":"t","from":{}})"));
}

}  // namespace
}  // namespace quorel::cloud
