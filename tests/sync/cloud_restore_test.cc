// Listing the account's tills and pulling one, against scripted answers:
// how each answer of the service is taken, and the state a pull gives.
#include "sync/cloud_restore.h"

#include <gtest/gtest.h>

#include "json/json_reader.h"
#include "recording_transport.h"
#include "storage/state_decoder.h"

namespace quorel {
namespace {

// kHere is the fingerprint this computer gives CloudRestore: a listed till carrying it is marked
// thisTill, and a pull sends it as "fingerprint" beside the chosen till's "from".
constexpr char kHere[] = "fp-here";

// Builds a CloudRestore over the test's transport with an https base by default, so the token may
// travel; the request bodies checked below carry the token passed to Tills or Pull.
CloudRestore RestoreVia(Transport& transport, const std::string& base = "https://cloud.example") {
  return CloudRestore(
      base, kHere, [] { return std::string("kept-token"); }, transport);
}

// Each scripted answer must turn a Pull into one refusal: no answer, 503 and 429 count as
// unreachable, 401 as a bad token, 404 as an unknown till, and a 400 or a 200 missing "changes" or
// "serverTime", with a non-object "data" or with a record that fails to read, as a bad answer.
TEST(CloudRestoreTest, TheServiceAnswersBecomeRefusals) {
  struct Case {
    const char* name;
    TransportAnswer reply;
    CloudRefusal refusal;
  };
  const Case cases[] = {
      {"no answer", {}, CloudRefusal::kUnreachable},
      {"service down", {503, ""}, CloudRefusal::kUnreachable},
      {"rate limited", {429, ""}, CloudRefusal::kUnreachable},
      {"unknown token", {401, ""}, CloudRefusal::kBadToken},
      {"unknown till", {404, ""}, CloudRefusal::kUnknownTill},
      {"refused body", {400, ""}, CloudRefusal::kBadAnswer},
      {"not JSON", {200, "<html>"}, CloudRefusal::kBadAnswer},
      {"no changes", {200, R"({"serverTime":"t"})"}, CloudRefusal::kBadAnswer},
      {"no time", {200, R"({"changes":[]})"}, CloudRefusal::kBadAnswer},
      {"data not a record",
       {200, R"({"changes":[{"kind":"repair","localId":"a","data":3}],"serverTime":"t"})"},
       CloudRefusal::kBadAnswer},
      {"a record the till cannot read",
       {200,
        R"({"changes":[{"kind":"repair","localId":"a","data":{"price":"cher"}}],"serverTime":"t"})"},
       CloudRefusal::kBadAnswer},
  };
  for (const Case& c : cases) {
    // A fresh transport per case, so no reply or recorded call carries over from the previous
    // case.
    RecordingTransport transport;
    transport.reply = c.reply;
    auto pulled = RestoreVia(transport).Pull("tok", "fp-shop");
    ASSERT_TRUE(std::holds_alternative<CloudRefusal>(pulled)) << c.name;
    EXPECT_EQ(std::get<CloudRefusal>(pulled), c.refusal) << c.name;
  }
}

// Plain http off loopback, another scheme and an empty base are all refused before the transport
// is called, which is why the one shared transport ends with no calls.
TEST(CloudRestoreTest, TheTokenGoesOnlyWhereItMayTravel) {
  RecordingTransport transport;
  transport.reply = {200, R"({"tills":[]})"};
  for (const char* base : {"http://cloud.example", "ftp://cloud.example", ""}) {
    auto tills = RestoreVia(transport, base).Tills("tok");
    ASSERT_TRUE(std::holds_alternative<CloudRefusal>(tills)) << base;
    EXPECT_EQ(std::get<CloudRefusal>(tills), CloudRefusal::kAddress) << base;
  }
  EXPECT_TRUE(transport.calls.empty());
}

TEST(CloudRestoreTest, TillsAreListedWithThisComputerMarked) {
  RecordingTransport transport;
  // The second till carries kHere's fingerprint, so only it is marked; its empty storeName is
  // still accepted into the list.
  transport.reply = {200, R"({"tills":[
      {"fingerprint":"fp-shop","firstSeen":"a","lastSeen":"2026-12-16T10:00:00Z","storeName":"Boutique"},
      {"fingerprint":"fp-here","firstSeen":"a","lastSeen":"2026-12-15T10:00:00Z","storeName":""}]})"};
  // A token holding quotes shows the body is built as escaped JSON: parsing it back gives exactly
  // the token as the only field.
  auto tills = RestoreVia(transport).Tills("tok \"quoted\"");
  ASSERT_TRUE(std::holds_alternative<std::vector<CloudTill>>(tills));
  const auto& list = std::get<std::vector<CloudTill>>(tills);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].storeName, "Boutique");
  EXPECT_EQ(list[0].lastSeen, "2026-12-16T10:00:00Z");
  EXPECT_FALSE(list[0].thisTill);
  EXPECT_TRUE(list[1].thisTill);
  ASSERT_EQ(transport.calls.size(), 1u);
  EXPECT_EQ(transport.calls[0].first, "https://cloud.example/api/licensing/tills");
  EXPECT_EQ(ParseFirstValue(transport.calls[0].second).value(),
            JSON({{"token", "tok \"quoted\""}}));

  // One till without a fingerprint refuses the whole list rather than being dropped from it.
  transport.reply = {200, R"({"tills":[{"storeName":"no fingerprint"}]})"};
  auto broken = RestoreVia(transport).Tills("tok");
  ASSERT_TRUE(std::holds_alternative<CloudRefusal>(broken));
  EXPECT_EQ(std::get<CloudRefusal>(broken), CloudRefusal::kBadAnswer);
}

TEST(CloudRestoreTest, APullBecomesAStateThatSendsNoRepairBack) {
  RecordingTransport transport;
  // A setting, a live repair, a deleted repair and a "note"; only the two repairs end up in
  // state->repairs, the deleted one kept with its flag set.
  transport.reply = {200, R"({"changes":[
      {"kind":"setting","localId":"main","data":{"storeName":"Boutique Alger","refPrefix":"AB"},"deleted":false},
      {"kind":"repair","localId":"r1","data":{"id":"r1","reference":"AB-0007","customerName":"أحمد","price":2500},"deleted":false},
      {"kind":"repair","localId":"r2","data":{"id":"r2","reference":"AB-0009"},"deleted":true},
      {"kind":"note","localId":"n1","data":{"text":"a kind this till does not keep"},"deleted":false}],
      "serverTime":"2026-12-16T10:00:00.000001Z"})"};
  auto pulled = RestoreVia(transport).Pull("tok", "fp-shop");
  ASSERT_TRUE(std::holds_alternative<std::string>(pulled));
  // A pull posts the token, this computer's fingerprint, and the till being restored from as
  // "from".
  EXPECT_EQ(ParseFirstValue(transport.calls.at(0).second).value(),
            JSON({{"token", "tok"}, {"fingerprint", kHere}, {"from", "fp-shop"}}));

  std::optional<State> state = DecodeState(std::get<std::string>(pulled));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->settings.storeName, "Boutique Alger");
  ASSERT_EQ(state->repairs.size(), 2u);
  EXPECT_FALSE(state->repairs.at("r1").deleted);
  EXPECT_TRUE(state->repairs.at("r2").deleted);
  // DecodeKept reads the stored record back into a Repair, so fields sent in "data" survive the
  // round trip.
  EXPECT_EQ(DecodeKept(state->repairs.at("r1")).customerName, "أحمد");
  EXPECT_EQ(DecodeKept(state->repairs.at("r1")).price, 2500);
  // Only this computer's settings go out, for the service to know its name.
  ASSERT_EQ(state->outbox.size(), 1u);
  // Outbox keys are kind and localId joined by a colon.
  EXPECT_EQ(state->outbox.begin()->first, "setting:main");
  // The cursor takes serverTime verbatim, microseconds and all, and the pulled-with token becomes
  // the state's account token.
  EXPECT_EQ(state->syncCursor, "2026-12-16T10:00:00.000001Z");
  EXPECT_EQ(state->accountToken, "tok");
}

}  // namespace
}  // namespace quorel
