// The repair list's answer; see repair_list_answer.h.
#include "server/repair_list_answer.h"

#include <cstdio>
#include <random>

namespace quorel {
namespace {

std::string RandomTagPrefix() {
  std::random_device random;
  char text[18];
  std::snprintf(text, sizeof text, "%08x%08x-", random(), random());
  return text;
}

}  // namespace

RepairListAnswer::RepairListAnswer(const Store& store)
    : store_(store), tagPrefix_(RandomTagPrefix()) {}

// A list built while a change lands may already hold it under the older
// tag: the next check then finds the tag out of date and fetches it again,
// so a change is never hidden behind a 304.
Answer RepairListAnswer::For(const Request& request) {
  const uint64_t generation = store_.ListVersion();
  std::string etag = "\"" + tagPrefix_ + std::to_string(generation) + "\"";
  if (NamesTag(request, etag)) {
    Answer notModified = EmptyAnswer(304);
    SetTag(notModified, std::move(etag));
    return notModified;
  }
  std::shared_ptr<const std::string> text;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!text_ || generation_ != generation) {
      std::string json = store_.ListRepairsJSON();
      json.push_back('\n');
      text_ = std::make_shared<const std::string>(std::move(json));
      generation_ = generation;
    }
    text = text_;
  }
  Answer answer = SharedAnswer(kJSONType, std::move(text));
  SetTag(answer, std::move(etag));
  return answer;
}

}  // namespace quorel
