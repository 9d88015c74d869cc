// Migrations: the database schema, as numbered steps applied in order.
//
// Migrate applies every step the database has not recorded yet, each in a
// transaction of its own together with its record in schema_migrations,
// under an advisory lock so that several service processes starting at once
// apply each step once. Running it again changes nothing. Steps are only
// ever appended: a released step is never edited.
//
// Every table's key leads with the account, so the tables can later be
// spread across database nodes by account.
#pragma once

#include "cloud/database.h"

namespace quorel::cloud {

// Returns how many steps it applied. Throws DatabaseError.
int Migrate(Database& db);

// The number of the newest step.
int SchemaVersion();

}  // namespace quorel::cloud
