// The route table and what answers outside it; see routes.h.
#include "server/routes.h"

#include <optional>

#include "server/cloud_restore_api.h"
#include "server/shop_data_api.h"

namespace quorel {
namespace {

// One row of the table. Respond tries the rows in order and the first row whose method and path
// both take the request answers it, so of two rows that take the same request, the earlier one
// wins.
struct Route {
  std::string_view method;  // kAnyMethod: every method
  std::string_view path;
  ApiHandler handle;
};

// The empty view stands for every method. Respond has already turned away any method that
// KnownMethod rejects, and that includes the empty one, so no real request's method can equal this
// by chance.
constexpr std::string_view kAnyMethod;

// clang-format off
constexpr Route kRoutes[] = {
    {kAnyMethod, "/api/status",                      api::GetStatus},
    {"GET",      "/api/repairs",                     api::ListRepairs},
    {"POST",     "/api/repairs",                     api::CreateRepair},
    {"GET",      "/api/overview",                    api::GetOverview},
    {"GET",      "/api/repairs/{id}",                api::GetRepair},
    {"PATCH",    "/api/repairs/{id}",                api::PatchRepair},
    {"DELETE",   "/api/repairs/{id}",                api::DeleteRepair},
    {"GET",      "/api/repairs/{id}/passcode",       api::GetPasscode},
    {"POST",     "/api/repairs/{id}/status",         api::ChangeStatus},
    {"POST",     "/api/repairs/{id}/payment",        api::RecordPayment},
    {"POST",     "/api/repairs/{id}/cost",           api::AddCost},
    {"POST",     "/api/repairs/{id}/ready-message",  api::MarkReadyMessageSent},
    {"GET",      "/api/settings",                    api::GetSettings},
    {"POST",     "/api/settings",                    api::SaveSettings},
    {"POST",     "/api/settings/store-name",         api::RenameShop},
    {"GET",      "/api/sync",                        api::GetSync},
    {"GET",      "/api/backup",                      api::GetBackupStatus},
    {"POST",     "/api/backup",                      api::DownloadBackup},
    {"POST",     "/api/backup/password",             api::SetBackupPassword},
    {"POST",     "/api/backup/folder",               api::SetBackupFolder},
    {"POST",     "/api/restore",                     api::Restore},
    {"POST",     "/api/restore/take-account",        api::RestoreTakingAccount},
    {"POST",     "/api/restore/cloud",               api::RestoreFromCloud},
    {"POST",     "/api/cloud/tills",                 api::ListCloudTills},
    {"POST",     "/api/data/start-anew",             api::StartAnew},
    {"GET",      "/api/account",                     api::GetAccount},
    {"POST",     "/api/account/token",               api::SetAccountToken},
    {"DELETE",   "/api/account/token",               api::RemoveAccountToken},
};
// clang-format on

constexpr std::string_view kApiPrefix = "/api/";
// The placeholder takes one path segment, so an id can never hold a slash.
constexpr std::string_view kPlaceholder = "{id}";
// The longest request line served, its line end included.
constexpr size_t kMaxRequestLine = 8192;

// The methods that HTTP defines, and PATCH.
bool KnownMethod(std::string_view method) {
  // The match is exact and case-sensitive, so "get" or "Get" is not known and Respond answers it
  // 404 before the table is searched.
  for (std::string_view known :
       {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "TRACE", "CONNECT"}) {
    if (method == known) return true;
  }
  return false;
}

// The target's path, without its query, percent-decoded; a path with a
// broken escape is taken as it was sent.
std::string DecodedPath(std::string_view target) {
  // When there is no '?', find gives npos and substr keeps the whole target; "/api/repairs?x=1"
  // becomes "/api/repairs".
  target = target.substr(0, target.find('?'));
  // Matching happens after decoding, so "/api/repairs/4%2F2" decodes to "/api/repairs/4/2", which
  // no {id} row takes. "/a%zz" fails to decode and is matched as sent.
  return PercentDecoded(target).value_or(std::string(target));
}

// Whether `path` is one that `pattern` takes; `id` receives what its
// placeholder took.
bool Takes(std::string_view pattern, std::string_view path, std::string_view& id) {
  // A pattern without "{id}" takes only the identical path.
  const size_t at = pattern.find(kPlaceholder);
  if (at == std::string_view::npos) return pattern == path;
  // Passing this check means the path is at least `at` bytes long, so the substr on the next line
  // cannot throw.
  if (path.substr(0, at) != pattern.substr(0, at)) return false;
  std::string_view rest = path.substr(at);
  const size_t slash = rest.find('/');
  // The id runs up to the next slash or the end, and it may be empty. For "/api/repairs/42/status"
  // against "/api/repairs/{id}/status": at=13, rest="42/status", slash=2, id="42", rest="/status",
  // which equals `after`.
  id = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  const std::string_view after = pattern.substr(at + kPlaceholder.size());
  // A trailing slash is accepted only when the placeholder ends the pattern, so "/api/repairs/42/"
  // is taken with id "42". "/api/repairs/" is taken with an empty id.
  return rest == after || (after.empty() && rest == "/");
}

}  // namespace

Answer Routes::Respond(const Request& request) const {
  // Length comes first, then admission, then the method: an over-long request line gets 414 even
  // when it would be refused 403.
  if (request.requestLineBytes > kMaxRequestLine) return EmptyAnswer(414);
  if (!request.admitted) return ErrorAnswer(403, "FORBIDDEN");
  if (!KnownMethod(request.method)) return NotFoundAnswer();
  const std::string path = DecodedPath(request.target);
  // `id` is declared afresh for each row, so a row that wrote an id and then failed leaves nothing
  // behind for the next.
  for (const Route& route : kRoutes) {
    std::string_view id;
    if ((route.method == kAnyMethod || route.method == request.method) &&
        Takes(route.path, path, id)) {
      // `id` views into the local `path`, which lives only until Respond returns, so the handler
      // must not keep it beyond the answer it gives back.
      return route.handle(ApiCall{request, id, parts_});
    }
  }
  // Any path under /api/ that no row takes gets the JSON 404 whatever its method, and is never
  // looked up among the page files.
  if (path.compare(0, kApiPrefix.size(), kApiPrefix) == 0) return NotFoundAnswer();
  return pageFile(request, path);
}

Answer Routes::pageFile(const Request& request, std::string_view path) const {
  std::optional<StaticFile> file;
  // Other methods never look a file up, so a POST to an existing page file gets the same plain
  // 404.
  if (request.method == "GET" || request.method == "HEAD") file = files_.Find(path);
  if (!file) {
    Answer missing = StaticAnswer("text/plain; charset=utf-8", "404 page not found\n");
    missing.status = 404;
    return missing;
  }
  // When the request already names the file's tag, a 304 without a body goes out. The tag is set
  // on both kinds of answer, so the 304 carries its ETag too.
  Answer answer = NamesTag(request, file->etag) ? EmptyAnswer(304)
                                                : StaticAnswer(file->contentType, file->bytes);
  SetTag(answer, std::string(file->etag));
  return answer;
}

}  // namespace quorel
