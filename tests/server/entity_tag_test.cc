// Entity tags on the repair list and the page files: a page that already
// holds an answer gets a 304, and every change gives the list a new tag.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "server_fixture.h"

namespace quorel {
namespace {

// Fixture helpers that all go through ServerFixture's one client connection, so each request here
// is answered by the fixture's server and store.
class EntityTagTest : public ServerFixture {
 protected:
  // Returns an empty string when the request fails, so callers can assert a non-empty tag before
  // using it as a baseline.
  std::string ListTag() {
    TestResult res = Send("GET", "/api/repairs");
    EXPECT_TRUE(res);
    return res ? res->Header("ETag") : "";
  }
  // The `tags` text goes out as the If-None-Match value exactly as given, so cases can send lists,
  // weak forms, odd spacing or an empty value.
  TestResult GetIfNoneMatch(const std::string& path, const std::string& tags) {
    return Send("GET", path, "", {{"If-None-Match", tags}});
  }
  std::string CreateRepair() {
    TestResult res = Send("POST", "/api/repairs", R"({"deviceModel":"Nokia"})");
    EXPECT_TRUE(res && res->status == 200);
    std::string body = res ? res->body : "";
    // The id is found by text search rather than by parsing: 6 skips the six characters of "id":"
    // and 26 is the length of an id such as "r_" plus 24 hex digits, the form Normalised matches;
    // no id found gives an empty string.
    size_t at = body.find("\"id\":\"");
    return at == std::string::npos ? "" : body.substr(at + 6, 26);
  }
};

TEST_F(EntityTagTest, EveryChangeOfARepairGivesTheListANewTag) {
  // Every change but the first targets this repair, and the delete comes last in `changes` because
  // after it there is nothing left to patch or pay.
  const std::string id = CreateRepair();
  struct Change {
    const char* name;
    std::string method, path, body;
  };
  const Change changes[] = {
      {"create", "POST", "/api/repairs", R"({"deviceModel":"Oppo"})"},
      {"patch", "PATCH", "/api/repairs/" + id, R"({"customerName":"Amine"})"},
      {"status", "POST", "/api/repairs/" + id + "/status", R"({"status":"COMPLETED"})"},
      {"payment", "POST", "/api/repairs/" + id + "/payment", R"({"amount":500})"},
      {"cost", "POST", "/api/repairs/" + id + "/cost", R"({"label":"vitre","amount":300})"},
      {"delete", "DELETE", "/api/repairs/" + id, ""},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // Each round takes a fresh baseline, because the previous round's change made the old tag
    // stale.
    const std::string before = ListTag();
    ASSERT_FALSE(before.empty());
    TestResult unchanged = GetIfNoneMatch("/api/repairs", before);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->status, 304);
    EXPECT_EQ(unchanged->body, "");
    // A 304 repeats the current tag, so a client can keep it without a second request.
    EXPECT_EQ(unchanged->Header("ETag"), before);

    ASSERT_EQ(Send(change.method, change.path, change.body)->status, 200);
    TestResult after = GetIfNoneMatch("/api/repairs", before);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    // The 200 body must equal the store's own rendering plus a newline, so the answer is built
    // from the changed list and not from a text kept from before.
    EXPECT_EQ(after->body, store_.ListRepairsJSON() + "\n");
    EXPECT_NE(after->Header("ETag"), before);
    EXPECT_EQ(after->Header("Cache-Control"), "no-cache");
  }
  // The list holds no settings: saving them leaves its tag as it was.
  const std::string before = ListTag();
  ASSERT_EQ(Send("POST", "/api/settings", R"({"storeName":"Atelier"})")->status, 200);
  // `before` is read after the delete, so this checks that a settings save alone leaves the list's
  // tag as it was.
  EXPECT_EQ(GetIfNoneMatch("/api/repairs", before)->status, 304);
}

TEST_F(EntityTagTest, IfNoneMatchForms) {
  CreateRepair();
  const std::string tag = ListTag();
  struct Case {
    std::string header;
    int status;
  };
  // Matching cases: the exact tag, its weak W/ form, a comma list and a list with a tab and
  // trailing space around the items, and the wildcard; the tag without its closing quote and an
  // empty value must not match.
  const Case cases[] = {
      {tag, 304},
      {"W/" + tag, 304},
      {"\"other\", " + tag, 304},
      {"\"other\" ,\t" + tag + " ", 304},
      {"*", 304},
      {"\"other\"", 200},
      {tag.substr(0, tag.size() - 1), 200},
      {"", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TestResult res = GetIfNoneMatch("/api/repairs", c.header);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(res->body, store_.ListRepairsJSON() + "\n");
    }
  }
}

// A large list leaves without being copied out of the till, from a text
// kept for every client until the next change: a client still reading the
// older text after a change gets it whole and unchanged.
TEST_F(EntityTagTest, ALargeListReachesASlowClientWholeAcrossAChange) {
  for (int i = 0; i < 400; ++i) {
    Repair r;
    r.deviceModel = "Galaxy " + std::to_string(i);
    r.notes = std::string(5000, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(store_.CreateRepair(r));
  }
  const std::string before = store_.ListRepairsJSON() + "\n";
  ASSERT_GT(before.size(), 2u << 20);
  // The raw connection sends its request and reads nothing yet; the pause lets the server take
  // that request before the change below.
  RawConnection slow(server_.port());
  ASSERT_TRUE(slow.Send(RequestText("GET", "/api/repairs")));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  Repair another;
  another.deviceModel = "Redmi";
  ASSERT_TRUE(store_.CreateRepair(another));
  const std::string after = store_.ListRepairsJSON() + "\n";
  TestResult fresh = Send("GET", "/api/repairs");
  ASSERT_TRUE(fresh);
  // EXPECT_TRUE on == keeps a failure from printing two multi-megabyte strings.
  EXPECT_TRUE(fresh->body == after);

  std::optional<RawAnswer> old = slow.ReadAnswer(std::chrono::seconds(30));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 200);
  // Comparing sizes first makes a cut-short answer show as a plain length difference.
  EXPECT_EQ(old->body.size(), before.size());
  EXPECT_TRUE(old->body == before);
}

TEST_F(EntityTagTest, ATagFromAnotherRunNeverMatches) {
  const std::string tag = ListTag();
  // A second server over the same store and page files, whose list has not changed, so a tag made
  // from the content alone would still match here; the expected 200 means tags differ between
  // runs.
  RecordingSync otherSync{store_};
  Server other{store_, files_, otherSync, syncStatus_};
  ASSERT_TRUE(other.Start().has_value());
  TestHttpClient client(other.port());
  TestResult res = client.Get("/api/repairs", {{"If-None-Match", tag}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->Header("ETag"), tag);
  other.Stop();
}

TEST_F(EntityTagTest, PageFilesCarryTagsOfTheirBytes) {
  TestResult page = Send("GET", "/");
  TestResult script = Send("GET", "/app/start.js");
  ASSERT_TRUE(page && script);
  const std::string pageTag = page->Header("ETag");
  // 18 characters counting the quotes, and beginning with a quote.
  ASSERT_EQ(pageTag.size(), 18u);
  EXPECT_EQ(pageTag.front(), '"');
  EXPECT_NE(pageTag, script->Header("ETag"));
  // "/" and "/index.html" serve the same bytes, so they must carry the same tag.
  EXPECT_EQ(Send("GET", "/index.html")->Header("ETag"), pageTag);
  EXPECT_EQ(page->Header("Cache-Control"), "no-cache");

  TestResult again = GetIfNoneMatch("/app/start.js", script->Header("ETag"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(again->body, "");
  // Another file's tag does not match, so the whole script comes back.
  TestResult stale = GetIfNoneMatch("/app/start.js", pageTag);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 200);
  EXPECT_EQ(stale->body, script->body);
}

}  // namespace
}  // namespace quorel
