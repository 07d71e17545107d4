// Time of one mutation: every rhythmic kind over the factory preset patterns, and
// what a hostile text (long lists, deep nesting, heavy repeats) can make it cost, as
// the median and worst of many calls, with the page faults a call takes.
#include "Compile.h"
#include "HostileTexts.h"
#include "Mutation.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace
{
// The pattern texts of the factory presets, in their order.
const std::vector<std::string>& presetPatterns()
{
    static const std::vector<std::string> texts{
        "x x x x",
        "~ x ~ x",
        "x*8",
        "x*16",
        "x*32",
        "x ~ ~ ~ x ~ ~ ~",
        "[x x x] [x x x] [x x x] [x x x]",
        "x@3 x@3 x@2",
        "x(3,8)",
        "x(5,8)",
        "x ~ ~ x ~ ~ x ~ ~ ~ x ~ x ~ ~ ~",
        "~ ~ x ~ x ~ ~ ~ x ~ ~ x ~ ~ x ~",
        "x ~ ~ x ~ ~ ~ x ~ ~ x ~ x ~ ~ ~",
        "x ~ ~ x ~ ~ x ~ ~ ~ x ~ ~ x ~ ~",
        "x ~ x ~ x x ~ x ~ x ~ x",
        "x ~ ~ ~ x ~ x ~ ~ ~ x ~ x ~ ~ ~",
        "x ~ ~ x ~ ~ x ~ ~ ~ x x ~ ~ ~ ~",
        "x ~ ~ x ~ ~ x ~ ~ ~ x ~ ~ ~ x ~",
        "x(5,12)",
        "x(7,16)",
        "[x(3,7), x(4,7,3)]",
        "x ~ x x ~ x ~ [x x] x ~ x x ~ [x x] ~ x",
        "x ~ x ~ x x ~ x ~ x x ~ x ~ x x",
        "x ~ ~ x ~ ~ x ~ ~ x ~ x ~ ~ x ~",
        "[x x x x] x [x x] x*3",
        "x ~ [x x] ~ x [~ x] x ~",
        "x x x [x x x x] x [x x] x*4 [x x x x x x x x]",
        "x ~ x ~ x ~ x [x x x x]",
        "x*8 [x x]*4",
        "x*16",
        "x*16",
        "x [x ~ x] ~ [~ x] x ~ x? ~",
        "x*8",
        "[x ~ x, ~ x ~ x ~]",
        "[x x x x x, x ~ x ~]",
        "[x x ~ x]/2",
        "<x ~ x ~> <[x x] ~ [x x] x>",
        "<x x*2 x*4 x*8>",
        "<x ~ x [~ x]>",
        "x? x? x? x? x? x? x? x?",
        "x x?0.8 x x?0.6 x x?0.8 x x?0.4",
        "<x(3,8) x(5,8) x(3,8,2) x(7,16)>",
        "[x ~ ~ ~ ~ ~ ~ ~]/4",
        "~ x _ _",
        "~ x _ _ _ _ _ _",
        "x*16",
        "x*4",
        "x*8",
        "x",
        "x*4",
        "[x x x] [x@2 x@2 x@2] [x x x] ~",
        "x@1 x@1 x@2 x@3 x@5 x@8",
        "[x(2,5), x(3,7), x(5,11)]",
        "x*3 ~ x@2 ~ x*5 ~ x@3",
        "x [x ~] ~ ~"
    };
    return texts;
}

std::vector<std::string> mutationHostileTexts()
{
    using pelmorbench::nested;
    using pelmorbench::repeat;

    auto texts = pelmorbench::hostileTexts();

    std::string distinctLayers = "[a0";
    for (int i = 1; distinctLayers.size() < 16000; ++i)
        distinctLayers += ", a" + std::to_string (i);
    distinctLayers += "]";

    std::string manyDefinitions;
    for (int i = 0; i < 200; ++i)
        manyDefinitions += "d" + std::to_string (i) + " = x ~ [x x] x?0.5 // part " + std::to_string (i) + "\n";
    manyDefinitions += repeat ("d7 ", 50);

    // Up to the longest text the mutator takes, with slices that resist mutation.
    std::string restDefinitions, busyDefinitions;
    for (int i = 0; restDefinitions.size() < 16000; ++i)
        restDefinitions += "r" + std::to_string (i) + " = ~ ~\n";
    for (int i = 0; busyDefinitions.size() < 16000; ++i)
        busyDefinitions += "b" + std::to_string (i) + " = x*64 x*64?\n";

    texts.push_back (repeat ("x ~ ", 4000));
    texts.push_back (repeat ("[x ~ x] ", 2000));
    texts.push_back (repeat ("x ~ [x x] <x ~> x?0.5 x(3,8) ", 550));
    texts.push_back (std::move (distinctLayers));
    texts.push_back (nested ("[", "x ~ x", "]", 500));
    texts.push_back (nested ("<", "x x", ">", 500));
    texts.push_back (nested ("[x ", "x", "]", 500));
    texts.push_back (nested ("every(2, rev, ", "x ~ x", ")", 170));
    texts.push_back (repeat ("x!1000 ", 200));
    texts.push_back (repeat ("x*1000 ", 500));
    texts.push_back (repeat ("<x*1000 x(64,64)>*3 ", 800));
    texts.push_back (std::move (manyDefinitions));
    texts.push_back (std::move (restDefinitions));
    texts.push_back (std::move (busyDefinitions));
    texts.push_back (repeat ("   ", 5000) + "x");
    return texts;
}

// The longest text the mutator takes; it hands a longer one back untouched.
constexpr size_t longestText = 16384;

// A text the mutator refuses (too long, or not compiling) would time the refusal
// instead of a mutation.
bool mutatorTakes (benchmark::State& state, const std::string& text)
{
    if (text.size() > longestText)
        state.SkipWithError ((std::to_string (text.size()) + " bytes, more than the mutator takes").c_str());
    else if (const auto compiled = vessaro::compile (text, {}); ! compiled.ok)
        state.SkipWithError (("the text does not compile: " + compiled.error).c_str());
    else
        return true;
    return false;
}

// One scratch for the whole program, as a processor keeps one for its life.
vessaro::MutationScratch& programScratch()
{
    static vessaro::MutationScratch scratch;
    return scratch;
}

// Times of single mutate calls, and the page faults they took (minor and major, from getrusage).
class CallTimes
{
public:
    void mutate (const std::string& text, uint32_t seed, int kind)
    {
        const auto faultsBefore = faults();
        const auto begin = std::chrono::steady_clock::now();
        auto result = vessaro::mutate (text, seed, kind, {}, programScratch());
        benchmark::DoNotOptimize (result);
        times.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - begin).count());
        totalFaults += faults() - faultsBefore;
    }

    // median_us and worst_us over the calls, and faults per call.
    void report (benchmark::State& state)
    {
        std::sort (times.begin(), times.end());
        state.counters["median_us"] = times[times.size() / 2];
        state.counters["worst_us"] = times.back();
        state.counters["faults"] = double (totalFaults) / double (times.size());
    }

private:
    static long faults()
    {
        rusage usage{};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }

    std::vector<double> times;
    long totalFaults = 0;
};

// One call per preset pattern and seed.
void mutatePresets (benchmark::State& state)
{
    const auto kind = static_cast<int> (state.range (0));
    const auto& texts = presetPatterns();
    for (const auto& text : texts)
        if (! mutatorTakes (state, text))
            return;

    CallTimes calls;
    uint32_t seed = 1;

    for (auto _ : state)
        for (const auto& text : texts)
            calls.mutate (text, seed++, kind);

    calls.report (state);
    state.SetLabel (vessaro::mutationName (kind));
}

// Every rhythmic kind over one text, with a new seed for each call.
void mutateEveryKind (benchmark::State& state, const std::string& text)
{
    if (! mutatorTakes (state, text))
        return;

    CallTimes calls;
    uint32_t seed = 1;

    for (auto _ : state)
        for (int kind = 0; kind < 8; ++kind)
            calls.mutate (text, seed++, kind);

    calls.report (state);
    state.SetLabel (std::to_string (text.size()) + " bytes");
}

// Every rhythmic kind over one hostile text.
void mutateHostile (benchmark::State& state)
{
    static const auto texts = mutationHostileTexts();
    mutateEveryKind (state, texts[static_cast<size_t> (state.range (0))]);
}
} // namespace

BENCHMARK (mutatePresets)->DenseRange (0, 7)->Unit (benchmark::kMillisecond);
BENCHMARK (mutateHostile)->DenseRange (0, static_cast<int> (mutationHostileTexts().size()) - 1)->Unit (benchmark::kMillisecond)->Iterations (4);

// Every rhythmic kind over 16 KB of Euclidean steps, the longest text the mutator takes.
static void mutateEuclid (benchmark::State& state)
{
    static const auto text = pelmorbench::euclidText (16000);
    mutateEveryKind (state, text);
}
BENCHMARK (mutateEuclid)->Unit (benchmark::kMillisecond)->Iterations (2);
