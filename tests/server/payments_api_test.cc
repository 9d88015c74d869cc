// The payment route as a journal, over real loopback connections: a line's
// method and note go in and come back, and stay out of the record when
// empty; a method or note the till cannot take is refused with 400 and
// records nothing; a corrected total is marked as a correction; a record
// written before any of this loads and answers byte for byte as before.
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "json/json_reader.h"
#include "server/server.h"
#include "server_fixture.h"
#include "storage/state_decoder.h"
#include "store/test_persistence.h"

namespace quorel {
namespace {

// A repair as the till wrote it before payments had methods and cost lines
// a time: one payment with a note, one without.
constexpr char kOldRepair[] =
    R"({"id":"r_00000000000000000000000a","reference":"TR-1001","deviceModel":"Galaxy A52",)"
    R"("issue":"Écran","customerName":"Amine","customerPhone":"0551 23 45 67",)"
    R"("technicianName":"Karim","price":9000,"amountPaid":7000,"status":"PICKED_UP",)"
    R"("costs":[{"id":"r_c1","label":"écran","amount":4500}],)"
    R"("payments":[{"id":"r_p1","amount":2000,"receivedAt":"2025-11-02T09:15:00Z"},)"
    R"({"id":"r_p2","amount":5000,"receivedAt":"2025-11-05T16:40:00Z","note":"solde"}],)"
    R"("createdAt":"2025-11-02T09:14:00Z","statusChangedAt":"2025-11-05T16:40:00Z",)"
    R"("updatedAt":"2025-11-05T16:40:00Z"})";
constexpr char kOldSettings[] =
    R"({"storeName":"Atelier Nour","phone":"","address":"","refPrefix":"TR",)"
    R"("deviceModels":null,"issuePresets":null,"technicians":null,"lang":"fr",)"
    R"("ticketFormat":"A4"})";
constexpr char kOldRepairPath[] = "/api/repairs/r_00000000000000000000000a";

State OldState() {
  std::string json = std::string(R"({"settings":)") + kOldSettings +
                     R"(,"repairs":{"r_00000000000000000000000a":)" + kOldRepair +
                     R"(},"seq":1,"outbox":{},"syncCursor":""})";
  std::optional<State> state = DecodeState(json);
  EXPECT_TRUE(state.has_value());
  return state ? std::move(*state) : State{};
}

class PaymentApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start().has_value());
    client_ = std::make_unique<TestHttpClient>(server_.port());
  }

  TestResult Send(const std::string& method, const std::string& path,
                  const std::string& body = "") {
    return client_->Send(method, path, body, {}, "application/json");
  }

  // A new repair at 9000 DA; its path under the API.
  std::string NewRepair() {
    auto created = Send("POST", "/api/repairs", R"({"deviceModel":"iPhone 11","price":9000})");
    EXPECT_TRUE(created);
    return "/api/repairs/" + ParseFirstValue(created->body)->at("id").get<std::string>();
  }

  // The payment lines of an answer.
  static JSON Lines(const TestResult& answer) {
    return ParseFirstValue(answer->body)->at("payments");
  }

  // The answer's body with identifiers and timestamps replaced by ID and TS.
  static std::string Normalised(const std::string& body) {
    static const std::regex id("r_[0-9a-f]{24}"), ts(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    return std::regex_replace(std::regex_replace(body, id, "ID"), ts, "TS");
  }

  Store store_{std::make_unique<KeptState>(OldState())};
  StaticFiles files_{UiFiles()};
  RecordingSync sync_{store_};
  SyncStatus syncStatus_;
  Server server_{store_, files_, sync_, syncStatus_};
  std::unique_ptr<TestHttpClient> client_;
};

TEST_F(PaymentApiTest, MethodAndNoteRoundTripAndAreLeftOutWhenEmpty) {
  const std::string repair = NewRepair();
  struct Step {
    const char* body;
    const char* line;  // the line appended, ids and times normalised
  };
  const Step steps[] = {
      {R"({"amount":2000,"method":"ccp","note":"reçu n° 12"})",
       R"({"id":"ID","amount":2000,"receivedAt":"TS","method":"ccp","note":"reçu n° 12"})"},
      {R"({"amount":1000})", R"({"id":"ID","amount":1000,"receivedAt":"TS"})"},
      {R"({"amount":500,"method":"","note":""})", R"({"id":"ID","amount":500,"receivedAt":"TS"})"},
      {R"({"amount":-300,"method":"cash","note":null})",
       R"({"id":"ID","amount":-300,"receivedAt":"TS","method":"cash"})"},
      // A new total is recorded as one difference line marked as a correction.
      {R"({"paid":3000,"note":"erreur de saisie"})",
       R"({"id":"ID","amount":-200,"receivedAt":"TS","note":"erreur de saisie",)"
       R"("kind":"correction"})"},
      {R"({"paid":3000})", nullptr},
  };
  size_t count = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.body);
    auto answer = Send("POST", repair + "/payment", step.body);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    JSON lines = Lines(answer);
    if (step.line) ++count;
    ASSERT_EQ(lines.size(), count);
    if (step.line) {
      EXPECT_NE(Normalised(answer->body).find(std::string(step.line) + "],"), std::string::npos)
          << answer->body;
    }
    auto read = Send("GET", repair);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->body, answer->body);
  }
  auto read = Send("GET", repair);
  EXPECT_NE(read->body.find("\"amountPaid\":3000,"), std::string::npos);
}

TEST_F(PaymentApiTest, ARefusedMethodOrNoteRecordsNothing) {
  const std::string repair = NewRepair();
  const std::string before = Send("GET", repair)->body;
  const size_t runs = sync_.WaitForRuns(1).size();
  struct Case {
    std::string body;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"amount":2000,"method":"cheque"})", "{\"error\":\"UNKNOWN_METHOD\"}\n"},
      {R"({"amount":2000,"method":"Cash"})", "{\"error\":\"UNKNOWN_METHOD\"}\n"},
      {R"({"amount":2000,"method":7})", "{\"error\":\"UNKNOWN_METHOD\"}\n"},
      {R"({"paid":9000,"method":"espèces"})", "{\"error\":\"UNKNOWN_METHOD\"}\n"},
      {R"({"amount":2000,"note":true})", "{\"error\":\"BAD_NOTE\"}\n"},
      {R"({"amount":2000,"note":")" + std::string(201, 'n') + R"("})",
       "{\"error\":\"BAD_NOTE\"}\n"},
  };
  for (const Case& c : cases) {
    for (const std::string& path : {repair, std::string("/api/repairs/r_unknown")}) {
      auto answer = Send("POST", path + "/payment", c.body);
      ASSERT_TRUE(answer) << c.body.substr(0, 50);
      EXPECT_EQ(answer->status, 400) << c.body.substr(0, 50);
      EXPECT_EQ(answer->body, c.answer) << c.body.substr(0, 50);
      EXPECT_EQ(answer->Header("Content-Type"), "application/json; charset=utf-8");
    }
  }
  EXPECT_EQ(Send("GET", repair)->body, before);
  // A refusal changes nothing, so it asks for no sync run.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sync_.Runs().size(), runs);
}

TEST_F(PaymentApiTest, AnOldRecordLoadsAndAnswersByteForByte) {
  auto repair = Send("GET", kOldRepairPath);
  ASSERT_TRUE(repair);
  EXPECT_EQ(repair->body, std::string(kOldRepair) + "\n");
  auto list = Send("GET", "/api/repairs");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body, "[" + std::string(kOldRepair) + "]\n");
  auto settings = Send("GET", "/api/settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->body, std::string(kOldSettings) + "\n");

  // A new line with a method leaves the old lines' bytes as they were.
  auto paid = Send("POST", std::string(kOldRepairPath) + "/payment",
                   R"({"amount":500,"method":"baridimob"})");
  ASSERT_TRUE(paid);
  const std::string oldLines =
      R"({"id":"r_p1","amount":2000,"receivedAt":"2025-11-02T09:15:00Z"},)"
      R"({"id":"r_p2","amount":5000,"receivedAt":"2025-11-05T16:40:00Z","note":"solde"},)";
  EXPECT_NE(paid->body.find(oldLines + R"({"id":"r_)"), std::string::npos) << paid->body;
  EXPECT_NE(paid->body.find(R"("amount":500,"receivedAt":")"), std::string::npos);
  EXPECT_NE(paid->body.find(R"(Z","method":"baridimob"}],)"), std::string::npos);
  EXPECT_NE(paid->body.find(R"("costs":[{"id":"r_c1","label":"écran","amount":4500}],)"),
            std::string::npos);
}

TEST_F(PaymentApiTest, TheDefaultMethodIsASettingTheTillKnows) {
  struct Case {
    const char* given;
    const char* kept;  // the key as the answer holds it; empty: left out
  };
  const Case cases[] = {
      {R"("paymentMethod":"ccp")", R"(,"paymentMethod":"ccp")"},
      {R"("paymentMethod":"cash")", R"(,"paymentMethod":"cash")"},
      {R"("paymentMethod":"cheque")", ""},
      {R"("paymentMethod":"")", ""},
  };
  for (const Case& c : cases) {
    auto saved =
        Send("POST", "/api/settings",
             std::string(R"({"storeName":"Atelier Nour","ticketFormat":"A4",)") + c.given + "}");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->body, R"({"storeName":"Atelier Nour","phone":"","address":"",)"
                           R"("refPrefix":"TR","deviceModels":null,"issuePresets":null,)"
                           R"("technicians":null,"lang":"","ticketFormat":"A4")" +
                               std::string(c.kept) + "}\n")
        << c.given;
  }
}

}  // namespace
}  // namespace quorel
