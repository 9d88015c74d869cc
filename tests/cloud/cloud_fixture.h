// CloudTest: a cloud service serving on a loopback port against the
// suite's PostgreSQL, with what the tests need around it: new accounts,
// pushes built the way a till builds them (the till's own records and
// JSON writer), the owner's reads and pulls, and direct reads of the
// database to see what was stored. Each test makes its own accounts, so
// tests never see each other's rows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud/accounts.h"
#include "cloud/cloud_service.h"
#include "cloud/connection_pool.h"
#include "cloud/database.h"
#include "cloud/migrations.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "postgres_environment.h"
#include "test_http_client.h"

namespace quorel::cloud {

// A repair as a till writes it, with the fields the tests vary.
inline Repair MakeRepair(const std::string& id, const std::string& updatedAt,
                         const std::string& customer = "Client") {
  Repair repair;
  repair.id = id;
  repair.reference = "TR-" + id;
  repair.deviceModel = "Galaxy S9";
  repair.issue = "Écran";
  repair.customerName = customer;
  repair.customerPhone = "0550 00 00 00";
  repair.status = "DEPOSITED";
  repair.costs.emplace();
  repair.payments.emplace();
  repair.createdAt = "2026-12-01T09:00:00Z";
  repair.statusChangedAt = repair.createdAt;
  repair.updatedAt = updatedAt;
  return repair;
}

inline OutgoingChange RepairChange(const Repair& repair) {
  OutgoingChange change;
  change.item = {"repair", repair.id, 0};
  change.data = std::make_shared<const std::string>(RepairJSON(repair));
  change.deleted = repair.deleted;
  return change;
}

inline OutgoingChange SettingsChange(const std::string& storeName) {
  Settings settings;
  settings.storeName = storeName;
  settings.refPrefix = "TR";
  settings.lang = "fr";
  OutgoingChange change;
  change.item = {"setting", "main", 0};
  change.data = std::make_shared<const std::string>(SettingsJSON(settings));
  return change;
}

// The body of a till's push, as its sync run writes it.
inline std::string PushBody(const std::string& token, const std::string& fingerprint,
                            const std::vector<OutgoingChange>& changes,
                            const std::string& since = "") {
  std::string body = "{\"changes\":[";
  for (size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) body.push_back(',');
    AppendOutgoingChange(body, changes[i]);
  }
  body.append("],\"fingerprint\":");
  AppendJSONString(body, fingerprint);
  body.append(",\"since\":");
  AppendJSONString(body, since);
  body.append(",\"token\":");
  AppendJSONString(body, token);
  body.push_back('}');
  return body;
}

inline JSON BodyOf(const TestResult& answer) {
  if (!answer) return JSON();
  return ParseFirstValue(answer->body).value_or(JSON());
}

class CloudTest : public ::testing::Test {
 protected:
  virtual RateLimits Limits() const {
    // Far above what any test sends, but for the rate limit's own.
    return {1e6, 1e6, 1e6, 1e6};
  }

  void SetUp() override {
    ASSERT_FALSE(TemporaryPostgres::ConnectionString().empty());
    {
      Database db(TemporaryPostgres::ConnectionString());
      Migrate(db);
    }
    pool_ = std::make_unique<ConnectionPool>(TemporaryPostgres::ConnectionString(), 8);
    service_ = std::make_unique<CloudService>(*pool_, Limits());
    std::optional<int> port = service_->Start({boost::asio::ip::address_v4::loopback(), 0});
    ASSERT_TRUE(port);
    port_ = *port;
  }
  void TearDown() override {
    if (service_) service_->Stop();
  }

  // A new account's token.
  std::string NewAccountToken(const std::string& name = "Shop") {
    return CreateAccount(db(), name).token;
  }

  TestResult Push(const std::string& token, const std::string& fingerprint,
                  const std::vector<OutgoingChange>& changes) {
    return PostJSON("/api/licensing/sync", PushBody(token, fingerprint, changes));
  }
  TestResult PostJSON(const std::string& path, const std::string& body) {
    return TestHttpClient(port_).Post(path, body, "application/json");
  }
  TestResult OwnerGet(const std::string& token, const std::string& path) {
    return TestHttpClient(port_).Get(path, {{"Authorization", "Bearer " + token}});
  }
  TestResult Pull(const std::string& token, const std::string& fingerprint,
                  const std::string& from) {
    JSON body = {{"token", token}, {"fingerprint", fingerprint}, {"from", from}};
    return PostJSON("/api/licensing/pull", body.dump());
  }

  // A connection of the test's own, to look at what was stored.
  Database& db() {
    if (!db_) db_ = std::make_unique<Database>(TemporaryPostgres::ConnectionString());
    return *db_;
  }
  long long Count(const std::string& sql, const std::vector<Param>& params = {}) {
    return db().Execute(sql, params).Int(0, 0);
  }
  int64_t AccountOf(const std::string& token) { return *AccountForToken(db(), token); }

  std::unique_ptr<ConnectionPool> pool_;
  std::unique_ptr<CloudService> service_;
  int port_ = 0;
  std::unique_ptr<Database> db_;
};

}  // namespace quorel::cloud
