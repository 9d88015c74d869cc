// The overview's figures rows: the right fields found in the record's JSON
// whatever the texts around them hold, and a defined row for any text.
#include "store/overview.h"

#include <gtest/gtest.h>

#include "json/json_writer.h"

namespace quorel {
namespace {

// A named input text and the exact text AppendFiguresRow must leave in an empty output for it; the
// name is printed when the comparison fails.
struct RowCase {
  const char* name;
  std::string json;
  std::string want;
};

// A completed repair with price 4500, 1000 paid, costs of 1200 and 300, and one payment of 1000.
// Its JSON therefore holds an "amount" outside the costs, and the row must still list only
// [1200,300].
Repair Sample() {
  Repair r;
  r.id = "r_1";
  r.reference = "TR-1001";
  r.status = "COMPLETED";
  r.price = 4500;
  r.amountPaid = 1000;
  r.costs = std::vector<Cost>{{"c1", "Écran", 1200}, {"c2", "Colle", 300}};
  // Payments carry amounts too, which are no costs.
  r.payments = std::vector<Payment>{{"p1", 1000, "2026-12-15T09:00:00Z", ""}};
  r.createdAt = "2026-12-15T08:00:00Z";
  r.statusChangedAt = "2026-12-15T11:00:00Z";
  r.updatedAt = "2026-12-15T11:00:00Z";
  return r;
}

TEST(OverviewTest, FiguresRowOfEachRecord) {
  Repair plain = Sample();
  Repair noPrice = Sample();
  // Dropping price and costs and clearing statusChangedAt: the expected row shows null for the
  // price, [] for the costs and "" for the status time.
  noPrice.price.reset();
  noPrice.costs.reset();
  noPrice.statusChangedAt.clear();
  // Texts that look like the fields the row is made of, around and inside
  // the record's own.
  Repair tricky = Sample();
  // Notes written to look like the row's own keys, ending in a backslash. Matching text instead of
  // reading the JSON would yield status PICKED_UP, price 1 or a cost of 9.
  tricky.notes = R"(","status":"PICKED_UP","price":1,"costs":[{"amount":9}] \)";
  tricky.deviceModel = "\\\"}]";
  tricky.customerName = "إصلاح \"amountPaid\":7";
  // Zero and negatives must be copied as they are: a price of 0 stays 0, not null, and -500 and
  // -40 keep their sign.
  Repair negative = Sample();
  negative.status = "NOT_REPAIRED";
  negative.price = 0;
  negative.amountPaid = -500;
  negative.costs = std::vector<Cost>{{"c1", "", -40}};

  // The first case fixes the row order: status, price, amountPaid, cost amounts, createdAt,
  // statusChangedAt. Missing or wrongly typed fields give "", null, 0, [], "" and "". Malformed
  // numbers fall back the same way, or to 0 inside costs. Well-formed numbers keep their source
  // spelling, such as -0 or 1E+2. Any text that is not one whole object gives null.
  const RowCase cases[] = {
      {"every field", RepairJSON(plain),
       R"(["COMPLETED",4500,1000,[1200,300],"2026-12-15T08:00:00Z","2026-12-15T11:00:00Z"])"},
      {"no price, no costs, no status change", RepairJSON(noPrice),
       R"(["COMPLETED",null,1000,[],"2026-12-15T08:00:00Z",""])"},
      {"look-alike texts", RepairJSON(tricky),
       R"(["COMPLETED",4500,1000,[1200,300],"2026-12-15T08:00:00Z","2026-12-15T11:00:00Z"])"},
      {"negative amounts", RepairJSON(negative),
       R"(["NOT_REPAIRED",0,-500,[-40],"2026-12-15T08:00:00Z","2026-12-15T11:00:00Z"])"},
      {"spaces between tokens",
       R"( { "status" : "QUEUED" , "price" : 10 , "costs" : [ { "amount" : 2 } ] } )",
       R"(["QUEUED",10,0,[2],"",""])"},
      {"a cost without an amount counts 0", R"({"costs":[{"label":"x"},{"amount":5}]})",
       R"(["",null,0,[0,5],"",""])"},
      {"fields of the wrong kind are left out", R"({"status":3,"price":"10","amountPaid":null})",
       R"(["",null,0,[],"",""])"},
      {"words that are no numbers are left out",
       R"({"price":1x,"amountPaid":-,"costs":[{"amount":01},{"amount":2.},{"amount":1e}]})",
       R"(["",null,0,[0,0,0],"",""])"},
      {"numbers of every form are kept",
       R"({"price":-0,"amountPaid":12.5e-3,"costs":[{"amount":1E+2}]})",
       R"(["",-0,12.5e-3,[1E+2],"",""])"},
      {"empty object", "{}", R"(["",null,0,[],"",""])"},
      {"not an object", "[1,2]", "null"},
      {"cut short", RepairJSON(plain).substr(0, 40), "null"},
      {"cut inside a string", R"({"status":"COMPL)", "null"},
      {"empty text", "", "null"},
  };
  // Each case starts from an empty output, so the comparison covers exactly what one call appends.
  for (const RowCase& c : cases) {
    std::string out;
    AppendFiguresRow(out, c.json);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

// The expected answer copies the newest texts verbatim under "latest" and adds one figures row per
// repair text, in the order given.
TEST(OverviewTest, AnswerHoldsTheNewestWholeAndARowPerRepair) {
  // Wraps a JSON text in the shared const string that OverviewJSON takes.
  auto text = [](std::string json) { return std::make_shared<const std::string>(std::move(json)); };
  Repair older = Sample();
  older.status = "QUEUED";
  EXPECT_EQ(OverviewJSON({text(R"({"id":"r_2"})")},
                         {text(RepairJSON(Sample())), text(RepairJSON(older))}),
            R"({"latest":[{"id":"r_2"}],"figures":[)"
            R"(["COMPLETED",4500,1000,[1200,300],"2026-12-15T08:00:00Z","2026-12-15T11:00:00Z"],)"
            R"(["QUEUED",4500,1000,[1200,300],"2026-12-15T08:00:00Z","2026-12-15T11:00:00Z"]]})");
  // With no texts at all, both arrays are still written, empty rather than null.
  EXPECT_EQ(OverviewJSON({}, {}), R"({"latest":[],"figures":[]})");
}

}  // namespace
}  // namespace quorel
