// Linux has no per-user secret store the till relies on; see user_secret.h.
#include "platform/user_secret.h"

namespace quorel {

UserSecretProtector* SystemUserSecretProtector() { return nullptr; }

}  // namespace quorel
