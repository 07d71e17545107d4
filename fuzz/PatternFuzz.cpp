// Compiles arbitrary bytes and queries what compiles: no crash, no sanitizer report,
// no slow input, and only finite event times, whatever the text.
#include "Compile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
// Options like a melodic user's: several lanes for chord-like words, values and a
// scale, so that arpeggios and lane changes see real work; one word is refused.
vessaro::ParseOptions makeOptions()
{
    vessaro::ParseOptions options;
    options.lanes = [] (std::string_view word)
    {
        std::vector<int> lanes;
        const auto n = word.size() % 4 + 1;
        for (size_t i = 0; i < n; ++i)
            lanes.push_back (static_cast<int> (static_cast<unsigned char> (word[i % word.size()]) % 24));
        return lanes;
    };
    options.value = [] (std::string_view word)
    { return static_cast<int> (word.size()); };
    options.toDegree = [] (int lane)
    { return lane % 3 == 2 ? -100000 : lane; };
    options.fromDegree = [] (int degree)
    { return degree < 0 ? 0 : degree % 128; };
    options.refuse = [] (std::string_view word)
    { return word == "no" ? std::string ("refused") : std::string(); };
    return options;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const vessaro::ParseOptions plain;
    static const vessaro::ParseOptions rich = makeOptions();
    static vessaro::EventBuffer buffer (1024);

    const std::string_view text (reinterpret_cast<const char*> (data), size);

    for (const auto* options : { &plain, &rich })
    {
        const auto result = vessaro::compile (text, *options);

        if (! result.ok)
        {
            if (result.errorOffset > size || result.error.empty())
                std::abort();
            continue;
        }

        if (result.pattern.period() < 1 || result.pattern.period() > 64)
            std::abort();

        for (int64_t cycle = 0; cycle < 8; ++cycle)
        {
            buffer.clear();
            result.pattern.query (cycle, buffer);

            for (size_t i = 0; i < buffer.count; ++i)
                if (! std::isfinite (buffer.slots[i].start) || ! std::isfinite (buffer.slots[i].length))
                    std::abort();
        }
    }

    return 0;
}
