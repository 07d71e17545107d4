// Internal to the pattern library (and its tests): the verbs of the notation,
// shared by the compiler and the mutator's source tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vessaro::detail
{

// The fourteen verbs in their fixed order (the order decides suggestions and the list text).
const std::vector<std::string>& knownVerbs();

// Number of arguments of a verb (exact, case-sensitive match), 0 for any other word.
int32_t verbArity (std::string_view word) noexcept;

// The verb closest to a misspelt word, or the empty text when none is close.
std::string suggestVerb (std::string_view word, const std::vector<std::string>& verbs);
std::string suggestVerb (std::string_view word);

// "rev, off, ..., swing and accel".
std::string verbListText();

} // namespace vessaro::detail
