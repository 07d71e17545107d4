// Internal to the pattern library (and its tests): the parse error and the pieces of
// the parser that tests reach directly.
#pragma once

#include "Nodes.h"

#include <string>
#include <string_view>

namespace vessaro::detail
{

// The parse error; thrown inside the parser only, caught by compile().
struct Failure
{
    size_t offset;
    std::string message;
};

// Fails at `offset` with the refusal sentence when the options refuse `name`.
void checkRefused (std::string_view name, size_t offset, const ParseOptions& options);

// rev, invert or palindrome applied to `child`; any other name (or a refused one) fails at `offset`.
NodePtr applyFunctionVerb (std::string_view name, const NodePtr& child, size_t offset, const ParseOptions& options);

} // namespace vessaro::detail
