// The API over real loopback connections: routes, exact answers, the
// loopback protections, and which requests ask for a sync run.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/api.h"
#include "server_fixture.h"
#include "storage/faulty_file_system.h"
#include "storage/state_file.h"
#include "sync/sync_client.h"

namespace quorel {
namespace {

// Every JSON answer is compared against this exact Content-Type, charset included, so a change in
// the header's spelling fails the tests.
constexpr char kJSONType[] = "application/json; charset=utf-8";
// The settings of a store that has never saved any. A saved settings object replaces these as a
// whole rather than merging, which is why later tests expect issuePresets null and lang empty
// after a POST.
constexpr char kFreshSettings[] =
    "{\"storeName\":\"\",\"phone\":\"\",\"address\":\"\",\"refPrefix\":\"TR\","
    "\"deviceModels\":null,\"issuePresets\":[\"Flash\",\"FRP\",\"Flash + FRP\"],"
    "\"technicians\":null,\"lang\":\"fr\"}";
// What the page takes from the till beside the settings.
constexpr char kVocabulary[] =
    ",\"statuses\":[\"DEPOSITED\",\"QUEUED\",\"IN_PROGRESS\",\"WAITING_PART\",\"COMPLETED\","
    "\"PICKED_UP\",\"NOT_REPAIRED\"],"
    "\"boardStatuses\":[\"DEPOSITED\",\"QUEUED\",\"IN_PROGRESS\",\"WAITING_PART\",\"COMPLETED\"],"
    "\"nextStatus\":{\"DEPOSITED\":\"IN_PROGRESS\",\"QUEUED\":\"IN_PROGRESS\",\"IN_PROGRESS\":"
    "\"COMPLETED\",\"WAITING_PART\":\"IN_PROGRESS\",\"COMPLETED\":\"PICKED_UP\"},"
    "\"defaultSettings\":{\"storeName\":\"\",\"phone\":\"\",\"address\":\"\",\"refPrefix\":\"TR\","
    "\"deviceModels\":null,\"issuePresets\":[\"Flash\",\"FRP\",\"Flash + FRP\"],"
    "\"technicians\":null,\"lang\":\"fr\"},\"backupPasswordMinLength\":8,"
    "\"unreadableData\":false";
// Body of every request that finds no route; like each JSON answer here it ends in a newline.
constexpr char kNotFound[] = "{\"error\":\"NOT_FOUND\"}\n";

using ApiTest = ServerFixture;

// The status route matches on its path alone: any method HTTP defines is answered with 200, and
// the request body is ignored.
TEST_F(ApiTest, StatusAnswersEveryMethod) {
  // TRACE finds no route on /api/repairs (see NotFoundTable) but is answered here.
  for (const char* method : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "TRACE"}) {
    auto res = Send(method, "/api/status", "{\"ignored\":1}");
    ASSERT_TRUE(res) << method;
    EXPECT_EQ(res->status, 200) << method;
    // A HEAD answer has no body to compare, but its Content-Type is still checked below.
    if (std::string(method) != "HEAD") {
      // The vocabulary text starts with a comma, so it continues the object opened by the settings
      // key, and the closing brace ends both.
      EXPECT_EQ(res->body, std::string("{\"settings\":") + kFreshSettings + kVocabulary + "}\n")
          << method;
    }
    EXPECT_EQ(res->Header("Content-Type"), kJSONType) << method;
  }
}

// Routing ignores the query string and decodes percent-escapes in the path, so all three paths
// reach the list.
TEST_F(ApiTest, EmptyListAndQueryString) {
  for (const char* path : {"/api/repairs", "/api/repairs?x=1&y", "/api/%72epairs"}) {
    auto res = Send("GET", path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    // A store with no repairs lists as an empty array.
    EXPECT_EQ(res->body, "[]\n") << path;
    EXPECT_EQ(res->Header("Content-Type"), kJSONType) << path;
  }
}

// Near misses of real routes: a wrong method, an added or missing slash, letter case, an unknown
// action, an overlong path, and methods HTTP does not define. All of them must fall through to the
// same 404.
TEST_F(ApiTest, NotFoundTable) {
  struct Case {
    const char* method;
    std::string path;
  };
  // GET on /api/repairs/ with nothing after the slash is refused here, while a real id followed by
  // a slash is answered in OneRepairThroughItsDay.
  const Case cases[] = {
      {"PUT", "/api/repairs"},
      {"DELETE", "/api/repairs"},
      {"PATCH", "/api/settings"},
      {"DELETE", "/api/settings"},
      {"GET", "/api/status/"},
      {"GET", "/api/"},
      {"GET", "/api/Repairs"},
      {"GET", "/api/nothing"},
      {"GET", "/api/repairs/unknown"},
      {"GET", "/api/repairs/"},
      {"PUT", "/api/repairs/x"},
      {"POST", "/api/repairs/x"},
      {"GET", "/api/repairs/x/status"},
      {"POST", "/api/repairs/x/Status"},
      {"POST", "/api/repairs/x/refund"},
      {"POST", "/api/repairs/x/status/"},
      {"POST", "/api/repairs/x/status/more"},
      {"TRACE", "/api/repairs"},
      {"GET", "/api/" + std::string(8000, 'a')},
      {"POST", "/api/sync"},
      {"PUT", "/api/sync"},
      {"DELETE", "/api/sync"},
      {"GET", "/api/sync/"},
      {"GET", "/api/Sync"},
      // A method that HTTP does not define finds no route, on any path.
      {"FOO", "/api/status"},
      {"get", "/api/repairs"},
      {"FOO", "/"},
  };
  // Messages print only the first 40 characters of the path, so the 8000-character case does not
  // flood the log.
  for (const Case& c : cases) {
    auto res = Send(c.method, c.path);
    ASSERT_TRUE(res) << c.method << " " << c.path.substr(0, 40);
    EXPECT_EQ(res->status, 404) << c.method << " " << c.path.substr(0, 40);
    EXPECT_EQ(res->body, kNotFound) << c.method << " " << c.path.substr(0, 40);
  }
  // None of these requests, including the unmatched methods on /api/sync, may ask the recording
  // sync for a run.
  EXPECT_TRUE(sync_.Runs().empty());
}

// An empty body, text that is not JSON, and a JSON array all create a blank repair, not an error.
TEST_F(ApiTest, CreateFromEmptyBody) {
  // Each literal is copied into a std::string so it can be passed as the body.
  for (const std::string body : {"", "not json", "[1]"}) {
    auto res = Send("POST", "/api/repairs", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // References count up with the store: after the first POST the store holds 1 repair, so the
    // expected text is TR-1001, then TR-1002 and TR-1003. Normalised puts ID and TS in place of
    // the id and the timestamps, and price stays null when none was given.
    EXPECT_EQ(Normalised(res->body),
              "{\"id\":\"ID\",\"reference\":\"TR-100" +
                  std::to_string(store_.ListRepairs().size()) +
                  "\",\"deviceModel\":\"\",\"issue\":\"\",\"price\":null,\"amountPaid\":0,"
                  "\"status\":\"DEPOSITED\",\"costs\":[],\"payments\":[],\"createdAt\":\"TS\","
                  "\"statusChangedAt\":\"TS\",\"updatedAt\":\"TS\"}\n");
  }
}

TEST_F(ApiTest, CreateKeepsWhatCouldBeRead) {
  auto res = Send("POST", "/api/repairs",
                  R"({"deviceModel":"<Galaxy & co>","price":"1500","customerName":"Amine"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(Normalised(res->body),
            "{\"id\":\"ID\",\"reference\":\"TR-1001\",\"deviceModel\":\"\\u003cGalaxy \\u0026 "
            "co\\u003e\",\"issue\":\"\",\"customerName\":\"Amine\",\"price\":0,\"amountPaid\":0,"
            "\"status\":\"DEPOSITED\",\"costs\":[],\"payments\":[],\"createdAt\":\"TS\","
            "\"statusChangedAt\":\"TS\",\"updatedAt\":\"TS\"}\n");
}

// The first save fixes the store name, and a later save with another name keeps it. An empty
// refPrefix falls back to TR, and fields left out are saved as null or empty text. An empty
// technicians list stays [] and is distinct from null.
TEST_F(ApiTest, SettingsTakeTheFirstShopName) {
  auto first = Send("POST", "/api/settings", R"({"storeName":"Atelier","refPrefix":""})");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body,
            "{\"storeName\":\"Atelier\",\"phone\":\"\",\"address\":\"\",\"refPrefix\":\"TR\","
            "\"deviceModels\":null,\"issuePresets\":null,\"technicians\":null,\"lang\":\"\"}\n");
  auto second = Send("POST", "/api/settings", R"({"storeName":"Autre","technicians":[]})");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body,
            "{\"storeName\":\"Atelier\",\"phone\":\"\",\"address\":\"\",\"refPrefix\":\"TR\","
            "\"deviceModels\":null,\"issuePresets\":null,\"technicians\":[],\"lang\":\"\"}\n");
  auto read = Send("GET", "/api/settings");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, second->body);
  // A save with no body at all still keeps the name set by the first save.
  auto empty = Send("POST", "/api/settings");
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->body.find("\"storeName\":\"Atelier\""), std::string::npos);
}

// Renaming goes only through this route. The name is trimmed, and a blank name, a body without
// storeName, or text that is not JSON are all refused with EMPTY_NAME.
TEST_F(ApiTest, TheShopIsRenamedThroughItsOwnRoute) {
  ASSERT_TRUE(Send("POST", "/api/settings", R"({"storeName":"Atelier","phone":"0550"})"));
  // [body, status, name after]
  const std::tuple<std::string, int, std::string> cases[] = {
      {R"({"storeName":" Atelier Nour "})", 200, "Atelier Nour"},
      {R"({"storeName":"   "})", 400, "Atelier Nour"},
      {R"({"phone":"1"})", 400, "Atelier Nour"},
      {"not json", 400, "Atelier Nour"},
  };
  // After each call the name is looked for directly before the phone, which shows the route
  // touched storeName and nothing else. A refused call leaves the previous name in place.
  for (const auto& [body, status, after] : cases) {
    auto res = Send("POST", "/api/settings/store-name", body);
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, status) << body;
    if (status == 400) {
      EXPECT_EQ(res->body, "{\"error\":\"EMPTY_NAME\"}\n") << body;
    }
    auto read = Send("GET", "/api/settings");
    ASSERT_TRUE(read);
    EXPECT_NE(read->body.find("\"storeName\":\"" + after + "\",\"phone\":\"0550\""),
              std::string::npos)
        << body << ": " << read->body;
  }
}

// One repair taken through payment, cost, status, patch, a corrected total, reads, and deletion.
// Each answer is the whole repair as it stands after that step.
TEST_F(ApiTest, OneRepairThroughItsDay) {
  auto created = Send("POST", "/api/repairs", R"({"deviceModel":"iPhone 11","price":9000})");
  ASSERT_TRUE(created);
  // ParseFirstValue parses the answer, and the server-made id is taken from it to build every
  // later path.
  std::string id = ParseFirstValue(created->body)->at("id").get<std::string>();
  std::string base = "/api/repairs/" + id;

  // A payment of 2000 on a repair with nothing paid brings amountPaid to 2000.
  auto paid = Send("POST", base + "/payment", R"({"amount":2000})");
  ASSERT_TRUE(paid);
  EXPECT_NE(paid->body.find("\"amountPaid\":2000"), std::string::npos);

  // The id given in the cost body is dropped and the server gives the cost its own id, so "mine"
  // must not appear in the answer.
  auto cost = Send("POST", base + "/cost", R"({"id":"mine","label":"écran","amount":4500})");
  ASSERT_TRUE(cost);
  EXPECT_EQ(cost->body.find("mine"), std::string::npos);
  EXPECT_NE(cost->body.find("\"label\":\"écran\",\"amount\":4500"), std::string::npos);

  auto status = Send("POST", base + "/status", R"({"status":"COMPLETED"})");
  ASSERT_TRUE(status);
  EXPECT_NE(status->body.find("\"status\":\"COMPLETED\""), std::string::npos);

  // PATCH is accepted with a trailing slash. The price 1999.99 is cut to the whole number 1999,
  // and notes is placed before price in the record.
  auto patched = Send("PATCH", base + "/", R"({"price":1999.99,"notes":"vitre"})");
  ASSERT_TRUE(patched);
  EXPECT_NE(patched->body.find("\"notes\":\"vitre\",\"price\":1999,"), std::string::npos);

  // A body with "paid" instead of "amount" sets the total paid. Going from 2000 to 1999 is
  // recorded as a payment of 1999 - 2000 = -1.
  auto total = Send("POST", base + "/payment", R"({"paid":1999})");
  ASSERT_TRUE(total);
  EXPECT_NE(total->body.find("\"amount\":-1,"), std::string::npos);
  EXPECT_NE(total->body.find("\"amountPaid\":1999,"), std::string::npos);

  // Reading with or without a trailing slash gives the same bytes as the last change's answer.
  auto byGet = Send("GET", base);
  auto bySlash = Send("GET", base + "/");
  ASSERT_TRUE(byGet && bySlash);
  EXPECT_EQ(byGet->body, total->body);
  EXPECT_EQ(bySlash->body, total->body);

  // Deletion answers ok. The repair can still be read, with deleted:true last, but it leaves the
  // list. Deleting it a second time answers ok again.
  auto deleted = Send("DELETE", base);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->body, "{\"ok\":true}\n");
  auto afterDelete = Send("GET", base);
  ASSERT_TRUE(afterDelete);
  EXPECT_EQ(afterDelete->status, 200);
  EXPECT_NE(afterDelete->body.find(",\"deleted\":true}\n"), std::string::npos);
  auto list = Send("GET", "/api/repairs");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body, "[]\n");
  auto again = Send("DELETE", base);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "{\"ok\":true}\n");
}

// What the counter notes about a device: kept in a fixed place after the
// notes, left out when empty so older records keep their bytes, edited by a
// patch. The passcode is read only through its own request, never in an
// answer, and forgotten once the device has gone.
TEST_F(ApiTest, CounterDetailsRoundTripAndAreLeftOutWhenEmpty) {
  // The passcode is accepted on creation but never echoed. A readyMessageAt given on creation is
  // kept as sent.
  auto created = Send("POST", "/api/repairs",
                      R"({"deviceModel":"A52","notes":"n","imei":"356938035643809",)"
                      R"("passcode":"pattern:1-2-3-6-9","accessories":["charger","sim"],)"
                      R"("condition":"dos fissuré","warrantyDays":90,"readyMessageAt":"x"})");
  ASSERT_TRUE(created);
  // The fixed order runs notes, imei, accessories, condition, warrantyDays, then price; fields
  // left empty are left out of that order entirely.
  EXPECT_EQ(Normalised(created->body),
            "{\"id\":\"ID\",\"reference\":\"TR-1001\",\"deviceModel\":\"A52\",\"issue\":\"\","
            "\"notes\":\"n\",\"imei\":\"356938035643809\","
            "\"accessories\":[\"charger\",\"sim\"],\"condition\":\"dos fissuré\","
            "\"warrantyDays\":90,\"price\":null,\"amountPaid\":0,\"status\":\"DEPOSITED\","
            "\"costs\":[],\"payments\":[],\"createdAt\":\"TS\",\"statusChangedAt\":\"TS\","
            "\"updatedAt\":\"TS\",\"readyMessageAt\":\"x\"}\n");
  std::string base = "/api/repairs/" + ParseFirstValue(created->body)->at("id").get<std::string>();

  // Each step lists text its answer must contain and text it must not, plus what the passcode
  // route must answer after it.
  struct Step {
    const char* name;
    std::string method, path, body;
    std::vector<std::string> present, absent;
    std::string passcode;  // what the passcode's own request answers afterwards
  };
  // Steps, in order. Non-text list entries such as 3 are dropped, warrantyDays 30.7 is cut to 30,
  // and an empty condition leaves the record. An empty list and null remove their fields, so imei
  // is followed straight by price. A patch replaces the passcode and completion keeps it. The
  // ready-message route stamps a new time over "x". Pickup empties the passcode.
  const Step steps[] = {
      {"a patch edits them",
       "PATCH",
       base,
       R"({"imei":"123","accessories":["box",3,"case"],"warrantyDays":30.7,"condition":""})",
       {"\"imei\":\"123\",\"accessories\":[\"box\",\"case\"],\"warrantyDays\":30,"},
       {"\"condition\""},
       "pattern:1-2-3-6-9"},
      {"empty list and null clear them",
       "PATCH",
       base,
       R"({"accessories":[],"warrantyDays":null})",
       {"\"imei\":\"123\",\"price\""},
       {"\"accessories\"", "\"warrantyDays\""},
       "pattern:1-2-3-6-9"},
      {"a patch replaces the passcode", "PATCH", base, R"({"passcode":"0000"})", {}, {}, "0000"},
      {"a finished repair keeps the passcode",
       "POST",
       base + "/status",
       R"({"status":"COMPLETED"})",
       {"\"status\":\"COMPLETED\""},
       {},
       "0000"},
      {"the ready message is stamped",
       "POST",
       base + "/ready-message",
       "",
       {"\"readyMessageAt\":\"TS\""},
       {"\"readyMessageAt\":\"x\""},
       "0000"},
      {"a device picked up forgets its passcode",
       "POST",
       base + "/status",
       R"({"status":"PICKED_UP"})",
       {"\"imei\":\"123\""},
       {},
       ""},
  };
  // Each step also checks that a later GET returns identical bytes and that the passcode appears
  // nowhere outside its own route.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    auto res = Send(step.method, step.path, step.body);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    std::string body = Normalised(res->body);
    for (const std::string& text : step.present)
      EXPECT_NE(body.find(text), std::string::npos) << text;
    for (const std::string& text : step.absent)
      EXPECT_EQ(body.find(text), std::string::npos) << text;
    // The passcode is checked for in the step's answer, the single read and the list, each step.
    EXPECT_EQ(body.find("passcode"), std::string::npos);
    auto read = Send("GET", base);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->body, res->body);
    auto list = Send("GET", "/api/repairs");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->body.find("passcode"), std::string::npos);
    auto passcode = Send("GET", base + "/passcode");
    ASSERT_TRUE(passcode);
    // The passcode route answers a JSON object, and its value is compared as a JSON string.
    EXPECT_EQ(ParseFirstValue(passcode->body)->at("passcode"), step.passcode);
  }
  // An unknown id gives 404 on the passcode route, unlike the changing routes in
  // UnknownRepairAnswers, which answer 200.
  auto unknown = Send("GET", "/api/repairs/nope/passcode");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

// The day promised to the customer is edited by a patch; the warranty link
// is given at creation only. Both are left out when empty.
TEST_F(ApiTest, PromisedDayAndWarrantyLinkRoundTripAndAreLeftOutWhenEmpty) {
  // A repair with neither a due day nor a warranty link carries neither key.
  auto first = Send("POST", "/api/repairs", R"({"deviceModel":"A52"})");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body.find("dueAt"), std::string::npos);
  EXPECT_EQ(first->body.find("warrantyOf"), std::string::npos);
  std::string firstId = ParseFirstValue(first->body)->at("id").get<std::string>();

  // The second repair points at the first by id. dueAt is stored as the text given.
  auto created = Send("POST", "/api/repairs",
                      R"({"deviceModel":"A52","warrantyDays":90,"dueAt":"2026-12-20",)"
                      R"("warrantyOf":")" +
                          firstId + R"("})");
  ASSERT_TRUE(created);
  // Normalised turns the linked id into ID as well, so the link is checked here only by where it
  // sits, between dueAt and price.
  EXPECT_NE(Normalised(created->body)
                .find("\"warrantyDays\":90,\"dueAt\":\"2026-12-20\",\"warrantyOf\":\"ID\","
                      "\"price\":null"),
            std::string::npos)
      << created->body;
  std::string base = "/api/repairs/" + ParseFirstValue(created->body)->at("id").get<std::string>();

  struct Step {
    const char* name;
    std::string body;
    std::vector<std::string> present, absent;
  };
  // Steps, in order. The day moves, and the link stays the first repair's id whatever a patch
  // sends. A number for dueAt is ignored and the day is kept. Empty text removes dueAt while the
  // link remains.
  const Step steps[] = {
      {"a patch moves the day", R"({"dueAt":"2026-12-24"})", {"\"dueAt\":\"2026-12-24\""}, {}},
      {"a patch cannot change the link",
       R"({"warrantyOf":"r_other"})",
       {"\"warrantyOf\":\"" + firstId + "\""},
       {"r_other"}},
      {"a number leaves the day", R"({"dueAt":5})", {"\"dueAt\":\"2026-12-24\""}, {}},
      {"empty text clears the day", R"({"dueAt":""})", {"\"warrantyOf\""}, {"dueAt"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    auto res = Send("PATCH", base, step.body);
    ASSERT_TRUE(res);
    for (const std::string& text : step.present)
      EXPECT_NE(res->body.find(text), std::string::npos) << text;
    for (const std::string& text : step.absent)
      EXPECT_EQ(res->body.find(text), std::string::npos) << text;
    auto read = Send("GET", base);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->body, res->body);
  }

  // uncollectedDays is added at the end of the settings when set, and a save with null removes the
  // key.
  auto saved = Send("POST", "/api/settings", R"({"storeName":"Atelier","uncollectedDays":45})");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->body.find(",\"uncollectedDays\":45}"), std::string::npos) << saved->body;
  auto cleared = Send("POST", "/api/settings", R"({"storeName":"Atelier","uncollectedDays":null})");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->body.find("uncollectedDays"), std::string::npos);
}

// Optional counter settings follow lang in a fixed order. Because a save replaces the whole
// object, saving without them removes every one.
TEST_F(ApiTest, CounterSettingsRoundTripAndAreLeftOutWhenEmpty) {
  auto saved =
      Send("POST", "/api/settings",
           R"({"storeName":"Atelier","countryCode":"+216","readyMessageFr":"Prêt {model}",)"
           R"("readyMessageAr":"جاهز","ticketFormat":"A4","labelSize":"40x25",)"
           R"("ticketConditions":"Garantie 3 mois","warrantyDays":90})");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->body,
            "{\"storeName\":\"Atelier\",\"phone\":\"\",\"address\":\"\",\"refPrefix\":\"TR\","
            "\"deviceModels\":null,\"issuePresets\":null,\"technicians\":null,\"lang\":\"\","
            "\"countryCode\":\"+216\",\"readyMessageFr\":\"Prêt {model}\",\"readyMessageAr\":"
            "\"جاهز\",\"ticketFormat\":\"A4\",\"labelSize\":\"40x25\",\"ticketConditions\":"
            "\"Garantie 3 mois\",\"warrantyDays\":90}\n");
  auto cleared = Send("POST", "/api/settings", R"({"storeName":"Atelier"})");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->body,
            "{\"storeName\":\"Atelier\",\"phone\":\"\",\"address\":\"\",\"refPrefix\":\"TR\","
            "\"deviceModels\":null,\"issuePresets\":null,\"technicians\":null,\"lang\":\"\"}\n");
}

// Only GET tells a missing repair apart. Changing routes answer 200 with null, or ok for deletion,
// and an empty id between slashes is handled the same way.
TEST_F(ApiTest, UnknownRepairAnswers) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "/api/repairs/r_unknown", 404, kNotFound},
      {"PATCH", "/api/repairs/r_unknown", 200, "null\n"},
      {"DELETE", "/api/repairs/r_unknown", 200, "{\"ok\":true}\n"},
      {"POST", "/api/repairs/r_unknown/status", 200, "null\n"},
      {"POST", "/api/repairs/r_unknown/payment", 200, "null\n"},
      {"POST", "/api/repairs/r_unknown/cost", 200, "null\n"},
      {"POST", "/api/repairs//cost", 200, "null\n"},
  };
  for (const Case& c : cases) {
    // Every case sends the same body; amount 5 would be a payment or cost if the id existed.
    auto res = Send(c.method, c.path, "{\"amount\":5}");
    ASSERT_TRUE(res) << c.method << " " << c.path;
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(res->body, c.body) << c.method << " " << c.path;
  }
  // No change to an unknown id is left waiting to be synced.
  EXPECT_TRUE(store_.PendingChanges().empty());
  // Every changing method asks for a run, also for an unknown id.
  EXPECT_EQ(sync_.WaitForRuns(6).size(), 6u);
  // After the six runs arrive, the pause lets any extra run land, so the count is exactly six and
  // not merely at least six.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sync_.Runs().size(), 6u);
}

// Only the creation and the settings save are changes; the four reads between them must ask for no
// run.
TEST_F(ApiTest, ChangesAskForASyncRunThatFindsThem) {
  auto created = Send("POST", "/api/repairs", "{}");
  ASSERT_TRUE(created);
  std::string id = ParseFirstValue(created->body)->at("id").get<std::string>();
  Send("GET", "/api/repairs");
  Send("GET", "/api/repairs/" + id);
  Send("GET", "/api/settings");
  Send("GET", "/api/status");
  Send("POST", "/api/settings", "{}");
  // The first wait returns once two runs exist; the pause and the second read confirm that no
  // third run followed.
  std::vector<std::vector<std::string>> runs = sync_.WaitForRuns(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  runs = sync_.Runs();
  ASSERT_EQ(runs.size(), 2u);
  // Each run, whenever it starts, finds the change that asked for it.
  auto holds = [](const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  // The repair key must be in both runs. The settings key only needs to be in one, since the first
  // run may start before the settings save.
  EXPECT_TRUE(holds(runs[0], "repair:" + id) && holds(runs[1], "repair:" + id));
  EXPECT_TRUE(holds(runs[0], "setting:main") || holds(runs[1], "setting:main"));
}

// A cloud service that answers what the test sets, or nothing at all.
class ScriptedTransport : public Transport {
 public:
  // Returned unchanged for every post. A default-made answer is how the test models no answer at
  // all.
  TransportAnswer reply;
  TransportAnswer PostJSON(const std::string&, const std::string&) override { return reply; }
};

// The sync status shows configured, pending count, last success and last error, and reflects each
// run made through a SyncClient against the fixture's store and status.
TEST_F(ApiTest, SyncAnswerFollowsTheRuns) {
  auto fresh = Send("GET", "/api/sync");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->status, 200);
  EXPECT_EQ(fresh->Header("Content-Type"), kJSONType);
  EXPECT_EQ(fresh->body,
            "{\"configured\":false,\"pending\":0,\"lastSuccess\":\"\",\"lastError\":\"\"}\n");
  ASSERT_TRUE(Send("POST", "/api/repairs", "{}"));
  auto changed = Send("GET", "/api/sync");
  ASSERT_TRUE(changed);
  // One creation leaves one change pending.
  EXPECT_EQ(changed->body,
            "{\"configured\":false,\"pending\":1,\"lastSuccess\":\"\",\"lastError\":\"\"}\n");

  // The token is handed to the client by callback and must never appear in the status answer.
  const std::string token = "tok-Zq9-never-shown";
  struct Case {
    const char* name;
    std::string base;
    TransportAnswer reply;
    const char* answer;
  };
  // Cases, in order. No answer keeps the change pending and records UNREACHABLE. An
  // acknowledgement clears pending and stamps lastSuccess. A plain-http base is refused as ADDRESS
  // and reported as not configured, while lastSuccess from the case before remains.
  const Case cases[] = {
      {"unreachable",
       "https://cloud.example",
       {},
       "{\"configured\":true,\"pending\":1,\"lastSuccess\":\"\",\"lastError\":\"UNREACHABLE\"}\n"},
      {"acknowledged",
       "https://cloud.example",
       {200, R"({"ok":true})"},
       "{\"configured\":true,\"pending\":0,\"lastSuccess\":\"TS\",\"lastError\":\"\"}\n"},
      {"address",
       "http://cloud.example",
       {200, R"({"ok":true})"},
       "{\"configured\":false,\"pending\":0,\"lastSuccess\":\"TS\",\"lastError\":\"ADDRESS\"}\n"},
  };
  ScriptedTransport transport;
  for (const Case& c : cases) {
    transport.reply = c.reply;
    // A new client is made for each case and runs one pass synchronously, so the status is final
    // before it is read.
    SyncClient(
        store_, syncStatus_, c.base, std::string(64, 'f'), [&] { return token; }, transport)
        .syncOnce();
    auto res = Send("GET", "/api/sync");
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(Normalised(res->body), c.answer) << c.name;
    EXPECT_EQ(res->body.find(token), std::string::npos) << c.name;
  }

  // A foreign Origin is refused even for this read.
  auto foreign = Send("GET", "/api/sync", "", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  // Reading the status asks for no run; only the creation did.
  EXPECT_EQ(sync_.WaitForRuns(1).size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sync_.Runs().size(), 1u);
}

// The overview gives the eight newest repairs whole, as the list shows
// them, and a row for every listed one.
TEST_F(ApiTest, OverviewOfTheList) {
  // Ten repairs with the same price, so the overview has more than its eight whole entries.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Send("POST", "/api/repairs", R"({"deviceModel":"Nokia","price":700})")->status, 200);
  }
  auto res = Send("GET", "/api/overview");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->Header("Content-Type"), "application/json; charset=utf-8");
  // The route answers the store's OverviewJSON for eight entries, plus the newline every JSON
  // answer ends with.
  EXPECT_EQ(res->body, store_.OverviewJSON(8) + "\n");
  JSON list = *ParseFirstValue(Send("GET", "/api/repairs")->body);
  JSON overview = *ParseFirstValue(res->body);
  ASSERT_EQ(overview["latest"].size(), 8u);
  // The latest entries are equal, item by item, to the first eight of the list.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(overview["latest"][i], list[i]);
  ASSERT_EQ(overview["figures"].size(), 10u);
  // There is one figures row per repair; index 1 of the first row holds 700, the price given.
  EXPECT_EQ(overview["figures"][0][1], 700);
  // The overview is read-only; a POST to it is not answered with 200.
  EXPECT_NE(Send("POST", "/api/overview", "{}")->status, 200);
}

// Requests must name the server by its loopback address or localhost with its own port. An Origin,
// when sent, must be http on that same host and port.
TEST_F(ApiTest, RefusesOtherHostsAndOrigins) {
  const std::string port = std::to_string(server_.port());
  struct Case {
    const char* name;
    TestHeaders headers;
    int status;
  };
  // Allowed: no extra headers, localhost with the port, or an http origin on the port. Refused:
  // any other name, a missing or different port, a foreign or null origin, or https.
  const Case cases[] = {
      {"own address", {}, 200},
      {"localhost", {{"Host", "localhost:" + port}}, 200},
      {"own origin", {{"Origin", "http://127.0.0.1:" + port}}, 200},
      {"localhost origin", {{"Origin", "http://localhost:" + port}}, 200},
      {"rebound name", {{"Host", "evil.example:" + port}}, 403},
      {"no port", {{"Host", "127.0.0.1"}}, 403},
      {"other port", {{"Host", "127.0.0.1:1"}}, 403},
      {"foreign origin", {{"Origin", "http://evil.example"}}, 403},
      {"null origin", {{"Origin", "null"}}, 403},
      {"https origin", {{"Origin", "https://127.0.0.1:" + port}}, 403},
  };
  for (const Case& c : cases) {
    // The check comes before routing: a refused request gets 403 even on the page or an unknown
    // path, where it would otherwise get 404.
    for (const char* path : {"/api/repairs", "/api/overview", "/", "/nothing"}) {
      auto res = Send("GET", path, "", c.headers);
      ASSERT_TRUE(res) << c.name;
      if (c.status == 403) {
        EXPECT_EQ(res->status, 403) << c.name << " " << path;
        EXPECT_EQ(res->body, "{\"error\":\"FORBIDDEN\"}\n") << c.name;
      } else {
        EXPECT_NE(res->status, 403) << c.name << " " << path;
      }
    }
    // Only the four allowed cases create a repair, which the count after the loop relies on.
    auto post = Send("POST", "/api/repairs", "{}", c.headers);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, c.status) << c.name;
  }
  // Only the allowed creations reached the store.
  EXPECT_EQ(store_.ListRepairs().size(), 4u);
}

// Sends raw bytes on one connection; everything the server answers until it
// has been quiet for half a second.
std::string RawExchange(int port, const std::string& bytes) {
  // Used to send bytes no client library would form. An empty answer also stands for a failed
  // connection.
  testnet::Socket fd = testnet::ConnectLoopback(port);
  if (fd == testnet::kNoSocket) return "";
  testnet::SendSome(fd, bytes);
  // Reading stops once the server has been quiet for 500 ms or has closed the connection.
  testnet::SetReceiveTimeout(fd, std::chrono::milliseconds(500));
  std::string answer;
  char buf[4096];
  // ReceiveSome returns 0 on close and a negative value on the timeout; either ends the loop.
  for (ptrdiff_t n; (n = testnet::ReceiveSome(fd, buf, sizeof buf)) > 0;)
    answer.append(buf, static_cast<size_t>(n));
  testnet::CloseSocket(fd);
  return answer;
}

// A request refused for its Origin carries a settings change inside its body. The server must skip
// the whole declared body, wherever its blocks of reading happen to split it, and never run what
// is inside.
TEST_F(ApiTest, ARefusedRequestsBodyIsNeverTakenForARequest) {
  const std::string port = std::to_string(server_.port());
  const std::string settings = "{\"storeName\":\"PWNED\",\"refPrefix\":\"XX\"}";
  const std::string smuggled = "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                               "\r\nContent-Length: " + std::to_string(settings.size()) +
                               "\r\n\r\n" + settings;
  // The server reads a connection in blocks of 4 KiB: a second request is
  // placed where the first block ends, and at a few other places.
  for (size_t streamOffset : {size_t{4096}, size_t{8192}, size_t{300}, size_t{5000}}) {
    // Builds the refused request: a foreign Origin, text/plain, and a Content-Length covering the
    // given body.
    auto requestWith = [&](const std::string& body) {
      return "POST /api/repairs HTTP/1.1\r\nHost: 127.0.0.1:" + port +
             "\r\nOrigin: http://evil.example\r\nContent-Type: text/plain\r\n"
             "Content-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Measures the header length by building the request once and subtracting the body. The
    // padding then makes the embedded request start exactly streamOffset bytes into the stream:
    // with 150 bytes of headers, 4096 gives 3946 spaces. The headers must stay shorter than the
    // smallest offset, 300, or the unsigned subtraction wraps.
    const size_t headers = requestWith(std::string(streamOffset, ' ') + smuggled).size() -
                           streamOffset - smuggled.size();
    std::string body = std::string(streamOffset - headers, ' ') + smuggled;
    std::string answer = RawExchange(server_.port(), requestWith(body));
    // The outer request is refused, and nothing of the inner settings shows up in any answer.
    EXPECT_NE(answer.find("403"), std::string::npos) << streamOffset;
    EXPECT_EQ(answer.find("PWNED"), std::string::npos) << streamOffset;
  }
  // The settings keep their defaults and no repair exists, so neither request reached the store.
  EXPECT_EQ(store_.GetSettings().storeName, "");
  EXPECT_EQ(store_.GetSettings().refPrefix, "TR");
  EXPECT_TRUE(store_.ListRepairs().empty());
}

// The body is parsed as JSON whatever Content-Type says, including form and multipart types; 9000
// bytes of notes show it is read whole.
TEST_F(ApiTest, TheContentTypeDoesNotChangeHowABodyIsRead) {
  const std::string notes(9000, 'n');
  const std::string body = "{\"notes\":\"" + notes + "\"}";
  for (const char* type : {"application/x-www-form-urlencoded", "multipart/form-data; boundary=x",
                           "text/plain", "application/json"}) {
    auto res = client_->Post("/api/repairs", body, type);
    ASSERT_TRUE(res) << type;
    EXPECT_EQ(res->status, 200) << type;
    EXPECT_NE(res->body.find(notes), std::string::npos) << type;
  }
}

TEST_F(ApiTest, RefusesBodiesOverTheLimit) {
  // One byte over the limit gives 413 TOO_LARGE and creates nothing.
  std::string huge(kMaxBodyBytes + 1, ' ');
  auto res = Send("POST", "/api/repairs", huge);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, "{\"error\":\"TOO_LARGE\"}\n");
  EXPECT_TRUE(store_.ListRepairs().empty());

  // The JSON around the notes, {"notes":""}, is exactly 12 bytes, so this body is exactly
  // kMaxBodyBytes long.
  std::string atLimit = "{\"notes\":\"" + std::string(kMaxBodyBytes - 12, 'x') + "\"}";
  ASSERT_EQ(atLimit.size(), kMaxBodyBytes);
  // A fresh connection is used after the oversize request.
  Reconnect();
  auto ok = Send("POST", "/api/repairs", atLimit);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // The stored notes are exactly as sent, so a body at the limit is kept whole.
  EXPECT_EQ(store_.ListRepairs().at(0).notes.size(), kMaxBodyBytes - 12);
}

// Page files carry their own text types. A missing file, a folder, or a bare /api gets a
// plain-text 404 rather than the JSON one.
TEST_F(ApiTest, ServesThePageFiles) {
  auto index = Send("GET", "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(index->body.find("<html"), std::string::npos);

  auto script = Send("GET", "/vendor/jspdf.min.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->Header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_GT(script->body.size(), 100000u);

  for (const char* path : {"/nothing.js", "/vendor/", "/vendor", "/api"}) {
    auto missing = Send("GET", path);
    ASSERT_TRUE(missing) << path;
    EXPECT_EQ(missing->status, 404) << path;
    EXPECT_EQ(missing->Header("Content-Type"), "text/plain; charset=utf-8") << path;
  }
}

// A till whose state file lies on a disk that the test can make fail.
class SaveFailureTest : public ::testing::Test {
 protected:
  // Each run starts from an empty folder. The store is opened on a state file over the faulty
  // disk, and the sync, server and client are built on it in that order.
  void SetUp() override {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    store_ = std::make_unique<Store>(OpenFile());
    sync_ = std::make_unique<RecordingSync>(*store_);
    server_ = std::make_unique<Server>(*store_, files_, *sync_, syncStatus_);
    ASSERT_TRUE(server_->Start().has_value());
    client_ = std::make_unique<TestHttpClient>(server_->port());
  }
  // The client and server go before the folder is removed; the store and sync are dropped
  // afterwards with the fixture's members.
  void TearDown() override {
    client_.reset();
    server_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Also used to reopen the same folder and disk, to check what was really written.
  std::unique_ptr<StateFile> OpenFile() {
    return std::make_unique<StateFile>(folder_.string(), "fingerprint", disk_);
  }
  TestResult Send(const std::string& method, const std::string& path, const std::string& body) {
    return client_->Send(method, path, body);
  }

  // Named with the process id, so runs in parallel processes do not share a folder.
  const std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                        ("quorel-api-save-" + std::to_string(testnet::ProcessId()));
  // Declared before store_, so it is destroyed after the store that writes through it.
  FaultyFileSystem disk_;
  StaticFiles files_{UiFiles()};
  std::unique_ptr<Store> store_;
  std::unique_ptr<RecordingSync> sync_;
  SyncStatus syncStatus_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<TestHttpClient> client_;
};

// While writes fail, every change is refused and leaves no trace. Once the disk heals, the same
// changes succeed and survive a reopen.
TEST_F(SaveFailureTest, EveryChangeIsRefusedUntilItCanBeSaved) {
  auto created = Send("POST", "/api/repairs", "{}");
  ASSERT_TRUE(created);
  std::string id = ParseFirstValue(created->body)->at("id").get<std::string>();
  const std::string repair = "/api/repairs/" + id;
  struct Case {
    const char* method;
    std::string path;
    const char* body;
  };
  const Case changes[] = {
      {"POST", "/api/repairs", R"({"customerName":"Amine"})"},
      {"POST", "/api/settings", R"({"storeName":"Atelier"})"},
      {"PATCH", repair, R"({"notes":"vitre"})"},
      {"POST", repair + "/status", R"({"status":"COMPLETED"})"},
      {"POST", repair + "/payment", R"({"amount":2000})"},
      {"POST", repair + "/cost", R"({"label":"écran","amount":4500})"},
      {"DELETE", repair, ""},
  };
  // Answers taken before the disk fails, to compare with after the refusals.
  const std::string list = Send("GET", "/api/repairs", "")->body;
  const std::string settings = Send("GET", "/api/settings", "")->body;
  // Waits for the creation's run, so it cannot be confused with a run asked for by a refused
  // change.
  ASSERT_EQ(sync_->WaitForRuns(1).size(), 1u);

  // From here every write on the state file's disk fails.
  disk_.failWrites = true;
  for (const Case& c : changes) {
    auto res = Send(c.method, c.path, c.body);
    ASSERT_TRUE(res) << c.method << " " << c.path;
    // Each refused change is answered 503 NOT_SAVED as JSON.
    EXPECT_EQ(res->status, 503) << c.method << " " << c.path;
    EXPECT_EQ(res->body, "{\"error\":\"NOT_SAVED\"}\n") << c.method << " " << c.path;
    EXPECT_EQ(res->Header("Content-Type"), kJSONType) << c.method << " " << c.path;
  }
  // Reads are unchanged, so a refused change was not kept in memory either.
  EXPECT_EQ(Send("GET", "/api/repairs", "")->body, list);
  EXPECT_EQ(Send("GET", "/api/settings", "")->body, settings);
  // A refused change asks for no sync run.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The count stays at the creation's single run.
  EXPECT_EQ(sync_->Runs().size(), 1u);

  // With writes working again, the same seven changes all succeed: eight runs in all, counting the
  // first creation.
  disk_.Heal();
  for (const Case& c : changes) {
    auto res = Send(c.method, c.path, c.body);
    ASSERT_TRUE(res) << c.method << " " << c.path;
    EXPECT_EQ(res->status, 200) << c.method << " " << c.path;
  }
  EXPECT_EQ(sync_->WaitForRuns(8).size(), 8u);
  // The first repair accepted with the disk back took the next number.
  auto after = Send("GET", "/api/repairs", "");
  ASSERT_TRUE(after);
  // The refused creation used up no number: the first one accepted is TR-1002.
  EXPECT_NE(after->body.find("\"reference\":\"TR-1002\""), std::string::npos);
  // A store reopened from disk gives the same list and settings as the live server.
  Store reopened(OpenFile());
  EXPECT_EQ(reopened.ListRepairsJSON() + "\n", after->body);
  EXPECT_EQ(SettingsJSON(reopened.GetSettings()) + "\n", Send("GET", "/api/settings", "")->body);
}

// A change that waits for the disk holds one of the server's threads, never
// the other connections: the page's reads are answered meanwhile.
TEST_F(SaveFailureTest, ChangesWaitingForTheDiskHoldUpNoOtherRequest) {
  // Several changes are held at once, to show that none of them blocks the reads below.
  constexpr int kWaiting = 4;
  // Writes wait instead of failing, until this flag is cleared.
  disk_.holdWrites = true;
  std::atomic<int> answered{0};
  std::vector<std::thread> changes;
  for (int i = 0; i < kWaiting; ++i) {
    // Each change runs on its own thread and connection, and counts only a 200 answer.
    changes.emplace_back([&] {
      TestHttpClient client(server_->port());
      TestResult res = client.Post("/api/repairs", "{}", "application/json");
      if (res && res->status == 200) ++answered;
    });
  }
  while (disk_.writesHeld() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Each read opens its own raw connection and must be answered within 5 s while the writes are
  // held.
  for (const char* path : {"/api/status", "/api/repairs", "/api/overview", "/"}) {
    RawConnection page(server_->port());
    ASSERT_TRUE(page.Send("GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(server_->port()) + "\r\n\r\n"));
    std::optional<RawAnswer> answer = page.ReadAnswer(std::chrono::seconds(5));
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 200) << path;
  }
  // No held change has been answered yet.
  EXPECT_EQ(answered, 0);
  // Releasing the writes lets all four finish; joining the threads waits for their answers.
  disk_.holdWrites = false;
  for (std::thread& t : changes) t.join();
  EXPECT_EQ(answered, kWaiting);
  // Each held creation was stored.
  EXPECT_EQ(store_->ListRepairs().size(), size_t{kWaiting});
}

// A store made with nullptr and no state file is enough for the server to start.
TEST(ServerStartTest, ReturnsTheRootAddress) {
  Store store(nullptr);
  StaticFiles files(UiFiles());
  RecordingSync sync(store);
  SyncStatus syncStatus;
  Server server(store, files, sync, syncStatus);
  std::optional<std::string> root = server.Start();
  ASSERT_TRUE(root.has_value());
  // Start returns the page's root address, built from the loopback address and the port actually
  // bound.
  EXPECT_EQ(*root, "http://127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_GT(server.port(), 0);
}

}  // namespace
}  // namespace quorel
