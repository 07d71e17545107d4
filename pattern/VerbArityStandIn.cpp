// Temporary: the verb table until the compiler's own lands on this branch.
#include "MutatorInternal.h"

namespace vessaro::detail
{
int32_t verbArity (std::string_view word)
{
    static const std::pair<std::string_view, int32_t> verbs[] = {
        { "rev", 1 }, { "off", 3 }, { "every", 3 }, { "transpose", 2 }, { "invert", 1 }, { "iter", 2 }, { "ply", 2 }, { "chunk", 3 }, { "palindrome", 1 }, { "channel", 2 }, { "cc", 2 }, { "ramp", 3 }, { "swing", 2 }, { "accel", 2 }
    };
    for (const auto& [name, arity] : verbs)
        if (name == word)
            return arity;
    return 0;
}
} // namespace vessaro::detail
