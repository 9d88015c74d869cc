// RepairListAnswer: the answer to GET /api/repairs, the whole list as the
// store has it.
//
// The text is built again only after a change, and every client that
// fetches it is sent that same text, uncopied. It carries an entity tag made
// of the store's list version (which every change of a repair moves on)
// behind a prefix drawn for this run, so that a page that holds the list
// already gets a 304, and a tag from an earlier run never matches.
//
// The store is borrowed and must outlive this. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "server/answer.h"
#include "server/request.h"
#include "store/store.h"

namespace quorel {

class RepairListAnswer {
 public:
  explicit RepairListAnswer(const Store& store);
  Answer For(const Request& request);

 private:
  const Store& store_;
  const std::string tagPrefix_;
  std::mutex mu_;
  uint64_t generation_ = 0;                  // guarded by mu_
  std::shared_ptr<const std::string> text_;  // the JSON and a line feed; guarded by mu_
};

}  // namespace quorel
