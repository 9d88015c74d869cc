// UTF-8 validation shared by the JSON writer and reader. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorel {

// Length (2 to 4) of the valid multi-byte UTF-8 sequence starting at s[i],
// or 0 when the byte there does not start one. Rejects overlong forms,
// surrogates and code points above U+10FFFF, as a strict decoder does.
size_t ValidSequenceLength(std::string_view s, size_t i);

// `json` with every byte that is not part of valid UTF-8, and every escaped
// surrogate (\uD800-\uDFFF) that is not half of a pair, replaced by U+FFFD,
// so that one stray character never makes a whole body unreadable.
std::string WithReplacementCharacters(std::string_view json);

}  // namespace quorel
