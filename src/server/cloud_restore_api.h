// The handlers that move a shop from the cloud service onto this computer
// (their routes are in routes.cc):
//
//   POST cloud/tills     {"token"}: the account's tills,
//                        {"tills":[{"fingerprint","storeName","lastSeen","thisTill"}]}
//   POST restore/cloud   {"token","from"}: the till `from`'s records put in
//                        place of this till's, as a backup restore does
//                        (the current data kept aside), then {"ok":true}
//
// An empty or missing token means the account this till syncs with. A
// restore keeps this till's backup password and extra folder; a token
// given in the request becomes this till's account token with the restore. Refusals, with
// {"error":CODE} and nothing changed: 400 EMPTY_TOKEN, BAD_TOKEN (the service knows no such
// account), UNKNOWN_TILL, CLOUD_ADDRESS (the service's address may not receive the token); 502
// CLOUD_UNREACHABLE or CLOUD_BAD_ANSWER; 429 RESTORE_BUSY while another restore runs; 503
// NOT_SAVED. Without a cloud service (ApiParts::cloud null) both routes answer as unknown paths. No
// answer holds the token. Thread-safe.
#pragma once

#include "server/api.h"

namespace quorel::api {

Answer ListCloudTills(const ApiCall& call);
Answer RestoreFromCloud(const ApiCall& call);

}  // namespace quorel::api
