// Stands in for the plug-in: mutates on the caller's thread, as the processor
// does on a host's message thread, with a scratch it owns and through the call
// that makes its own.
#include "Mutation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

// Mutates the text by each rhythmic kind, then once more by "Surprise me" without a
// scratch; writes the last changed result (empty when none changed), cut to fit `out`,
// and returns how many calls changed the text.
extern "C" __attribute__ ((visibility ("default"))) int mutateEveryKind (const char* text, char* out, size_t outSize)
{
    int changed = 0;
    std::string last;
    const auto count = [&] (std::string result)
    {
        if (result != text)
        {
            ++changed;
            last = std::move (result);
        }
    };

    {
        vessaro::MutationScratch scratch;
        for (int kind = 0; kind < 8; ++kind)
            count (vessaro::mutate (text, static_cast<uint32_t> (kind + 1), kind, {}, scratch));
    }
    count (vessaro::mutate (text, 9, vessaro::surpriseMe, {}));

    if (outSize > 0)
    {
        const auto n = std::min (last.size(), outSize - 1);
        std::memcpy (out, last.data(), n);
        out[n] = '\0';
    }
    return changed;
}
