// The overview: what the page draws its first view from while the whole
// repair list is still on its way. For every listed repair it holds only
// the fields the shop's figures are worked out from, as a row; the page
// does the arithmetic itself, so it stays in one place. Thread-safe: no
// shared state.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorel {

// Appends the figures' row of one repair, read from its kept JSON (the
// writer's own form): [status, price or null, amountPaid, [each cost's
// amount], createdAt, statusChangedAt], with "" for a missing text and 0 for
// a missing amount. Appends null when the text is not a repair object.
void AppendFiguresRow(std::string& out, std::string_view repairJSON);

// {"latest":[`newest`, each already JSON],"figures":[the row of each of
// `listed`, in their order]}.
std::string OverviewJSON(const std::vector<std::shared_ptr<const std::string>>& newest,
                         const std::vector<std::shared_ptr<const std::string>>& listed);

}  // namespace quorel
