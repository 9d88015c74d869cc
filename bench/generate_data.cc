// Makes a data folder holding a given number of repairs, sealed for this
// machine exactly as the till seals its own state file, so that the till
// started with LOCALAPPDATA=<folder> opens it as a shop's years of work.
//
// The repairs are spread over the two years before now, like a busy shop's:
// the recent ones still on the board, nearly all older ones picked up or
// given back unrepaired, deposits and balances, refunds, cost lines, regular
// customers coming back, French and Arabic names and notes. The content is
// the same for a given count on every run (a fixed seed); only the dates
// follow the clock.
//
// Usage: quorel-bench-data <folder> <count> [<fingerprint>]
// where <fingerprint> seals the file for another machine than this one (the
// Windows program under Wine, whose machine is the Wine prefix).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "crypto/state_cipher.h"
#include "fingerprint/fingerprint.h"
#include "json/json_writer.h"
#include "model/ids.h"
#include "model/records.h"
#include "model/vocabulary.h"

namespace {

using Clock = std::chrono::system_clock;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Order matters here: PopularModel favours the front of this list, and Settings offers only its
// first 16 entries.
constexpr const char* kModels[] = {"Samsung Galaxy A12",
                                   "Redmi Note 11",
                                   "iPhone 11",
                                   "Samsung Galaxy A52",
                                   "Redmi Note 10",
                                   "iPhone 12",
                                   "Samsung Galaxy A32",
                                   "Oppo A54",
                                   "Redmi 9A",
                                   "iPhone 13",
                                   "Realme C21",
                                   "Condor Plume L8",
                                   "Infinix Hot 11",
                                   "Samsung Galaxy A13",
                                   "Redmi Note 12",
                                   "Tecno Spark 8",
                                   "Huawei Y9 Prime",
                                   "Samsung Galaxy S21",
                                   "iPhone X",
                                   "Xiaomi Poco X3",
                                   "Oppo Reno 7",
                                   "Redmi 10C",
                                   "iPhone 8 Plus",
                                   "Samsung Galaxy A53",
                                   "Huawei P30 Lite",
                                   "Nokia G20",
                                   "Vivo Y21",
                                   "Realme 9i",
                                   "Samsung Galaxy S22 Ultra",
                                   "iPhone 14 Pro",
                                   "Samsung Galaxy Note 10"};

// minPrice and maxPrice bound the price drawn for a repair, both ends included, before it is
// rounded to 500.
struct Fault {
  const char* text;
  const char* part;  // the part bought for it, or empty for work alone
  int minPrice, maxPrice;
};
// Settings offers the first eight texts as presets. A non-empty `part` gives a worked repair a
// cost line.
constexpr Fault kFaults[] = {
    {"Écran cassé", "Écran", 4000, 25000},
    {"Batterie", "Batterie", 2500, 6000},
    {"Connecteur de charge", "Connecteur de charge", 1500, 3500},
    {"Flash", "", 1000, 2500},
    {"FRP", "", 1000, 2000},
    {"Flash + FRP", "", 1500, 3000},
    {"Vitre arrière", "Vitre arrière", 2000, 5000},
    {"Caméra", "Module caméra", 2500, 9000},
    {"Haut-parleur", "Haut-parleur", 1000, 2500},
    {"Micro", "Micro", 1000, 2500},
    {"Oxydation", "", 3000, 8000},
    {"Ne s'allume pas", "", 2000, 9000},
    {"Bouton power", "Nappe power", 1500, 3000},
    {"Réseau / IMEI", "", 2000, 5000},
    {"تغيير الشاشة", "Écran", 4000, 25000},
};

// A customer's first and last name come from the same language, French or Arabic, at even odds.
constexpr const char* kFrenchFirst[] = {
    "Karim", "Yacine", "Sofiane", "Amine",  "Nassim", "Walid", "Samir", "Mourad", "Nadia",
    "Amel",  "Sarah",  "Lydia",   "Meriem", "Rachid", "Farid", "Hakim", "Imane",  "Yasmine"};
constexpr const char* kFrenchLast[] = {"Benali",  "Boudiaf", "Haddad",  "Mansouri", "Belkacem",
                                       "Saadi",   "Cherif",  "Bouzid",  "Rahmani",  "Zerrouki",
                                       "Meziane", "Khelifi", "Brahimi", "Hamidi",   "Slimani"};
constexpr const char* kArabicFirst[] = {
    "محمد",  "أحمد",    "يوسف", "عبد القادر", "فاطمة", "خديجة", "مريم", "أمينة",
    "ياسين", "إسماعيل", "سمير", "نور الهدى",  "عائشة", "بلال",  "رضا",  "هشام"};
constexpr const char* kArabicLast[] = {"بن علي", "بوضياف", "حداد",   "منصوري", "بلقاسم", "سعدي",
                                       "شريف",   "بوزيد",  "رحماني", "مزيان",  "خليفي",  "براهيمي"};
constexpr const char* kTechnicians[] = {"Karim", "Sofiane", "Yacine", "أمين"};
constexpr const char* kNotes[] = {"Rayures au dos",
                                  "Code : 1234",
                                  "Schéma : L",
                                  "Coque fournie par le client",
                                  "Client pressé, rappeler dès que prêt",
                                  "Sans chargeur",
                                  "Déjà ouvert ailleurs",
                                  "Sauvegarder les photos avant",
                                  "الزبون يريد الهاتف قبل الخميس",
                                  "بدون شاحن",
                                  "الشاشة الأصلية فقط"};
constexpr const char* kNotRepaired[] = {"Pièce introuvable", "Trop cher pour le client",
                                        "Carte mère morte", "Le client a refusé le devis",
                                        "تلف اللوحة الأم"};
constexpr const char* kPaymentNotes[] = {"Espèces", "BaridiMob", "CCP"};

// The number of elements of a built-in array, taken from its type at compile time.
template <typename T, size_t N>
constexpr size_t Count(const T (&)[N]) {
  return N;
}

class Shop {
 public:
  // The seed depends only on `count`, so a given count yields the same customers and repairs on
  // every run. Every draw shifts all later ones, the customers drawn here included, so adding or
  // moving a draw changes the whole data set.
  Shop(int count, Clock::time_point now) : count_(count), now_(now), random_(20240611u + count) {
    // There are at least 50 customers. For 3,000 repairs there are 1,000, so each comes back about
    // three times.
    int customers = std::max(50, count / 3);
    for (int i = 0; i < customers; ++i) customers_.push_back(MakeCustomer());
  }

  quorel::Settings Settings() const {
    quorel::Settings s = quorel::DefaultSettings();
    s.storeName = "Atelier Amel Phone";
    s.phone = "0550 12 34 56";
    s.address = "12 rue Didouche Mourad, Alger";
    // Only these presets are cut short; the repairs still draw from the whole lists.
    s.deviceModels.emplace(std::begin(kModels), std::begin(kModels) + 16);
    s.issuePresets.emplace();
    for (size_t i = 0; i < 8; ++i) s.issuePresets->push_back(kFaults[i].text);
    s.technicians.emplace(std::begin(kTechnicians), std::end(kTechnicians));
    return s;
  }

  // The repairs in the order they were recorded, oldest first.
  std::vector<quorel::Repair> Repairs() {
    // Opening hours, 9:00 to 19:00 local time (UTC+1), over the last 730 days.
    std::vector<Clock::time_point> when;
    when.reserve(count_);
    // `first` is midnight UTC 730 days back. Repair i falls on day i*731/count, so with 1,000
    // repairs repair 500 lands on day 365 and repair 999 on day 730, which is today.
    const auto first = std::chrono::floor<std::chrono::days>(now_) - std::chrono::days(730);
    for (int i = 0; i < count_; ++i) {
      auto day = first + std::chrono::days(static_cast<int64_t>(i) * 731 / count_);
      // 8:00 up to just under 18:00 UTC is 9:00 to 18:59:59 at UTC+1.
      Clock::time_point at = day + hours(8) + seconds(Uniform(0, 10 * 3600 - 1));
      // Draws on today may fall after now, so they are clamped to a minute before it, which keeps
      // every age positive.
      when.push_back(std::min(at, now_ - minutes(1)));
    }
    // Times within a day are drawn at random, so sorting is needed for the references to follow
    // creation order.
    std::sort(when.begin(), when.end());
    std::vector<quorel::Repair> repairs;
    repairs.reserve(count_);
    // Index i gets reference TR-(1001+i), so references grow with creation time.
    for (int i = 0; i < count_; ++i) repairs.push_back(MakeRepair(i, when[i]));
    return repairs;
  }

 private:
  struct Customer {
    std::string name, phone;
  };

  // Both ends are included: Uniform(5, 7) yields 5, 6 or 7.
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }
  template <typename T, size_t N>
  const T& Pick(const T (&list)[N]) {
    return list[Uniform(0, static_cast<int>(N) - 1)];
  }
  // A few popular models make most of the work.
  const char* PopularModel() {
    double x = std::uniform_real_distribution<double>(0, 1)(random_);
    // x*x bunches toward 0, so early models come up most often. x = 0.5 gives 0.25 × 31 = 7.75,
    // which is index 7. Since x < 1, the index stays below the list's size.
    return kModels[static_cast<size_t>(x * x * Count(kModels))];
  }
  int64_t Round500(double amount) {
    // Rounds to the nearest multiple of 500, never below 500: 4,321 gives 4,500 and 200 gives 500.
    return std::max<int64_t>(500, std::llround(amount / 500) * 500);
  }

  std::string ID() {
    // 26 characters plus the terminator: "r_", then the upper 32 bits of one draw as 8 hex digits,
    // then a whole second draw as 16.
    char text[27];
    std::snprintf(text, sizeof text, "r_%08x%016llx", static_cast<unsigned>(random_() >> 32),
                  static_cast<unsigned long long>(random_()));
    return text;
  }

  Customer MakeCustomer() {
    Customer c;
    if (Chance(0.5)) {
      c.name = std::string(Pick(kFrenchFirst)) + " " + Pick(kFrenchLast);
    } else {
      c.name = std::string(Pick(kArabicFirst)) + " " + Pick(kArabicLast);
    }
    char phone[20];
    // A leading 0, a digit from 5 to 7, then zero-padded two-digit groups, giving for example 0550
    // 12 34 56.
    std::snprintf(phone, sizeof phone, "0%d%02d %02d %02d %02d", Uniform(5, 7), Uniform(40, 99),
                  Uniform(0, 99), Uniform(0, 99), Uniform(0, 99));
    c.phone = phone;
    return c;
  }

  // Where a repair recorded `age` ago stands today.
  std::string StatusFor(Clock::duration age) {
    struct Share {
      const char* status;
      int percent;
    };
    static constexpr Share kNew[] = {{"DEPOSITED", 30},    {"QUEUED", 15},    {"IN_PROGRESS", 25},
                                     {"WAITING_PART", 10}, {"COMPLETED", 15}, {"PICKED_UP", 5}};
    static constexpr Share kWeeks[] = {{"DEPOSITED", 3},     {"QUEUED", 4},     {"IN_PROGRESS", 8},
                                       {"WAITING_PART", 10}, {"COMPLETED", 15}, {"PICKED_UP", 55},
                                       {"NOT_REPAIRED", 5}};
    static constexpr Share kMonths[] = {
        {"WAITING_PART", 2}, {"COMPLETED", 5}, {"PICKED_UP", 85}, {"NOT_REPAIRED", 8}};
    // Devices never fetched stay finished for good.
    static constexpr Share kOld[] = {{"COMPLETED", 1}, {"PICKED_UP", 91}, {"NOT_REPAIRED", 8}};
    // Subtracts each percent from a draw in 0..99 until the draw falls inside a share. In kNew, x
    // = 50 passes DEPOSITED (50 − 30 = 20) and QUEUED (20 − 15 = 5), then 5 < 25 picks
    // IN_PROGRESS. Every table sums to 100, so the fallback to the first entry is not reached.
    auto pick = [this](const auto& shares) {
      int x = Uniform(0, 99);
      for (const Share& s : shares) {
        if (x < s.percent) return std::string(s.status);
        x -= s.percent;
      }
      return std::string(shares[0].status);
    };
    // The age bands are under two days, under two weeks, under 60 days, then older.
    if (age < hours(48)) return pick(kNew);
    if (age < hours(24 * 14)) return pick(kWeeks);
    if (age < hours(24 * 60)) return pick(kMonths);
    return pick(kOld);
  }

  quorel::Payment Paid(int64_t amount, Clock::time_point at) {
    quorel::Payment p{ID(), amount, quorel::FormatUTC(at), ""};
    if (Chance(0.1)) p.note = Pick(kPaymentNotes);
    return p;
  }

  quorel::Repair MakeRepair(int index, Clock::time_point created) {
    quorel::Repair r;
    r.id = ID();
    r.reference = "TR-" + quorel::Pad4(1001 + index);
    r.deviceModel = PopularModel();
    const Fault& fault = Pick(kFaults);
    r.issue = fault.text;
    if (Chance(0.2)) r.issue2 = Pick(kFaults).text;
    if (!r.issue2.empty() && Chance(0.2)) r.issue3 = Pick(kFaults).text;
    // Regular customers come back: most repairs belong to a third as many people.
    const Customer& who =
        customers_[static_cast<size_t>(Uniform(0, static_cast<int>(customers_.size()) - 1))];
    // Most repairs carry the customer's name and phone. In 15% and 10% of repairs those are left
    // blank, and 10% have no technician.
    if (!Chance(0.15)) r.customerName = who.name;
    if (!Chance(0.1)) r.customerPhone = who.phone;
    if (!Chance(0.1)) r.technicianName = Pick(kTechnicians);
    if (Chance(0.3)) r.notes = Pick(kNotes);

    // The status is chosen first, because the price, the costs and the payments all depend on it.
    r.status = StatusFor(now_ - created);
    const bool early = r.status == "DEPOSITED" || r.status == "QUEUED";
    // Repairs still waiting have no price 40% of the time, and later ones 3% of the time. A second
    // issue adds 1,000.
    if (!Chance(early ? 0.4 : 0.03)) {
      r.price = Round500(Uniform(fault.minPrice, fault.maxPrice));
      if (!r.issue2.empty()) *r.price += 1000;
    }
    Clock::time_point changed = created;
    if (r.status != "DEPOSITED") {
      // Moved on within five days of arriving, and never after now.
      const auto age = std::chrono::duration_cast<minutes>(now_ - created).count();
      // The change is capped at five days and at the repair's age. A repair made 20 minutes ago
      // has longest = 20 and a low end of min(30, 20) = 20, so its change lands at now or just
      // before.
      const int longest = static_cast<int>(std::min<int64_t>(5 * 24 * 60, age));
      changed = created + minutes(Uniform(std::min(30, longest), longest));
    }
    if (r.status == "NOT_REPAIRED") r.notRepairedReason = Pick(kNotRepaired);

    r.costs.emplace();
    const bool worked = r.status != "DEPOSITED" && r.status != "QUEUED";
    // `*fault.part` is false for an empty part, so work-only faults get no cost. The part costs 40
    // to 60% of the price: 10,000 at 47% gives 4,700, rounded to 4,500.
    if (*fault.part && worked && r.status != "NOT_REPAIRED" && r.price) {
      r.costs->push_back({ID(), fault.part, Round500(*r.price * Uniform(40, 60) / 100.0)});
      if (Chance(0.1)) r.costs->push_back({ID(), "Colle et nappe", 500});
    }

    r.payments.emplace();
    const int64_t price = r.price.value_or(0);
    if (r.status == "PICKED_UP") {
      // A price of 4,500 gives a deposit of Round500(1,800) = 2,000 at creation and 2,500 at
      // pickup. In 6% of cases the balance paid is 1,000 less, or nothing when it is at most
      // 1,000.
      int64_t deposit = Chance(0.5) && price > 1000 ? Round500(price * 0.4) : 0;
      if (deposit) r.payments->push_back(Paid(deposit, created));
      // A few customers leave owing part of the balance.
      int64_t rest = price - deposit;
      if (Chance(0.06)) rest = rest > 1000 ? rest - 1000 : 0;
      if (rest > 0) r.payments->push_back(Paid(rest, changed));
    } else if (r.status == "NOT_REPAIRED") {
      // A fifth of unrepaired devices had a deposit taken. Half of those get it back as a negative
      // payment at the status change.
      if (price && Chance(0.2)) {
        int64_t deposit = Round500(price * 0.3);
        r.payments->push_back(Paid(deposit, created));
        if (Chance(0.5)) r.payments->push_back(Paid(-deposit, changed));
      }
    } else if (price > 1000 && Chance(0.4)) {
      r.payments->push_back(Paid(Round500(price * 0.4), created));
    }
    // Adds every payment to amountPaid, refunds included.
    for (const quorel::Payment& p : *r.payments) r.amountPaid += p.amount;

    r.createdAt = quorel::FormatUTC(created);
    r.statusChangedAt = quorel::FormatUTC(changed);
    // updatedAt equals the last status change, since nothing later is recorded.
    r.updatedAt = r.statusChangedAt;
    // About 3 repairs in 1,000 are marked deleted.
    r.deleted = Chance(0.003);
    return r;
  }

  const int count_;
  const Clock::time_point now_;
  std::mt19937_64 random_;
  std::vector<Customer> customers_;
};

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so a bad count is refused along with zero and
  // negative counts.
  if (argc < 3 || argc > 4 || std::atoi(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: %s <folder> <count> [<fingerprint>]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  // Now is floored to whole seconds before every date is derived from it.
  Shop shop(count, std::chrono::floor<seconds>(Clock::now()));
  std::vector<quorel::Repair> repairs = shop.Repairs();
  // Sorted by id so the repairs object lists its keys in id order.
  std::sort(repairs.begin(), repairs.end(),
            [](const quorel::Repair& a, const quorel::Repair& b) { return a.id < b.id; });

  // The state file's shape, repairs by id, as the store writes it.
  std::string json = "{\"settings\":";
  quorel::AppendSettings(json, shop.Settings());
  json.append(",\"repairs\":{");
  for (size_t i = 0; i < repairs.size(); ++i) {
    if (i) json.push_back(',');
    quorel::AppendJSONString(json, repairs[i].id);
    json.push_back(':');
    quorel::AppendRepair(json, repairs[i]);
  }
  json.append("},\"seq\":");
  // seq takes the repair count; the last reference made is TR- followed by 1000 + count.
  quorel::AppendJSONInt(json, count);
  json.append(",\"outbox\":{},\"syncCursor\":\"\"}");

  // A fingerprint given on the command line replaces this machine's, so the file opens for that
  // machine instead.
  const std::string fingerprint = argc == 4 ? argv[3] : quorel::MachineFingerprint();
  auto sealed = quorel::SealState(fingerprint, json);
  if (auto* error = std::get_if<quorel::CipherError>(&sealed)) {
    std::fprintf(stderr, "sealing failed: %s\n", error->message.c_str());
    return 1;
  }
  const std::string& bytes = std::get<std::string>(sealed);
  const std::string dataFolder = folder + "/Quorel Repair";
  // The mkdir results are not checked: an existing folder is fine, and any other failure shows up
  // when fopen fails.
  mkdir(folder.c_str(), 0700);
  mkdir(dataFolder.c_str(), 0700);
  const std::string path = dataFolder + "/data.enc";
  FILE* out = std::fopen(path.c_str(), "wb");
  // fclose is checked too, since buffered bytes may be written only there.
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  // 0600 leaves the sealed state readable by its owner only.
  chmod(path.c_str(), 0600);
  std::printf("%d repairs: state JSON %zu bytes, %s %zu bytes\n", count, json.size(), path.c_str(),
              bytes.size());
  return 0;
}
