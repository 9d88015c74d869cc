// The JSON API's handlers: each works out the answer to one route of the
// table in routes.cc from the request and the till's parts.
//
// Every answer is JSON and a line feed: 200, 404 for an unknown repair or
// route, 400 for a payment whose method or note is refused, 503 NOT_SAVED
// for a change the disk did not keep (and so was not made); the shop's own
// data adds its refusals and one file download (see
// shop_data_api.h). A change that was made, or that names an unknown
// repair, asks for a sync run once its answer has been written.
// Thread-safe: the store, the backups and the list's answer do their own
// locking.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "backups/backups.h"
#include "server/answer.h"
#include "server/repair_list_answer.h"
#include "server/request.h"
#include "store/store.h"
#include "sync/cloud_restore.h"
#include "sync/sync_status.h"
#include "sync/sync_trigger.h"

namespace quorel {

// The parts of the till the API answers from, borrowed.
struct ApiParts {
  Store& store;
  const SyncStatus& syncStatus;
  SyncTrigger& sync;
  Backups* backups;  // null: the backup routes are unknown paths
  RepairListAnswer& list;
  // Whether the account token comes from the environment, which wins over
  // the kept one.
  bool tokenFromEnvironment;
  // Held while a restore runs; see shop_data_api.h.
  std::mutex& restoreTurn;
  const CloudRestore* cloud;  // null: the cloud restore's routes are unknown paths

  // `answer`, followed by a sync run once it has been written.
  Answer Change(Answer answer) const;
};

// One request as its handler sees it.
struct ApiCall {
  const Request& request;
  std::string_view id;  // the {id} of the route's path, when it has one
  const ApiParts& parts;
};

using ApiHandler = Answer (*)(const ApiCall&);

// The answer for an unknown route or repair.
Answer NotFoundAnswer();
// The answer for a change that the state file could not keep.
Answer NotSavedAnswer();

namespace api {

Answer GetStatus(const ApiCall& call);
Answer ListRepairs(const ApiCall& call);
Answer GetOverview(const ApiCall& call);
Answer CreateRepair(const ApiCall& call);
Answer GetSettings(const ApiCall& call);
Answer SaveSettings(const ApiCall& call);
Answer RenameShop(const ApiCall& call);
Answer GetSync(const ApiCall& call);
Answer GetRepair(const ApiCall& call);
Answer PatchRepair(const ApiCall& call);
Answer DeleteRepair(const ApiCall& call);
Answer GetPasscode(const ApiCall& call);
Answer ChangeStatus(const ApiCall& call);
Answer RecordPayment(const ApiCall& call);
Answer AddCost(const ApiCall& call);
Answer MarkReadyMessageSent(const ApiCall& call);

}  // namespace api
}  // namespace quorel
