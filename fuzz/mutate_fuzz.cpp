// Mutates arbitrary text with any seed and kind, with and without note functions:
// the mutator must never crash or throw, a changed text must compile, and the
// scratch kept across calls must not change a result.
#include "MutatorInternal.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
int numberDegree (std::string_view word)
{
    int degree = 0;
    const auto [end, error] = std::from_chars (word.data(), word.data() + word.size(), degree);
    return error == std::errc() && end == word.data() + word.size() ? degree : -100000;
}

const vessaro::MutationContext& noteContext()
{
    static const vessaro::MutationContext context = []
    {
        vessaro::MutationContext c;
        c.degreeOf = numberDegree;
        c.moveByDegrees = [] (std::string_view word, int steps)
        {
            const auto d = static_cast<int64_t> (numberDegree (word)) + steps;
            return d > 99 || d < -99 ? std::string() : std::to_string (d);
        };
        return c;
    }();
    return context;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Four bytes of seed, one of kind, context and check, then the text.
    if (size < 5)
        return 0;
    uint32_t seed = 0;
    std::memcpy (&seed, data, 4);
    const int kind = data[4] & 15;
    const bool withNotes = (data[4] & 16) != 0;
    const bool checkFreshScratch = (data[4] & 32) != 0;
    const std::string_view text (reinterpret_cast<const char*> (data + 5), size - 5);

    // Kept across inputs, as a processor keeps it across calls.
    static vessaro::MutationScratch scratch;
    const vessaro::MutationContext none;
    const auto& context = withNotes ? noteContext() : none;
    const auto result = vessaro::mutate (text, seed, kind, context, scratch);
    if (result != text && ! vessaro::compile (result, vessaro::detail::wordLanes()).ok)
        std::abort();
    if (checkFreshScratch && vessaro::mutate (text, seed, kind, context) != result)
        std::abort();
    return 0;
}
