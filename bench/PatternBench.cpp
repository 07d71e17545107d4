// Compile and query times of typical pattern texts, and the worst a hostile text can
// make a query or the loop-length search cost.
#include "Compile.h"
#include "HostileTexts.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Built once, on the first call; each text's index becomes its case name, so the first text
// registers as "Compile/typical0" and "QueryCycle/typical0".
const std::vector<std::string>& typicalTexts()
{
    static const std::vector<std::string> texts{
        "x ~ x [x x]",
        "x(3,8)",
        "every(4, rev, x ~ x x)",
        // About 400 bytes with definitions, comments and most modifiers.
        "// a groove for the verse\n"
        "kick = x ~ ~ x ~ ~ x ~\n"
        "snare = ~ x:0.5 ~ [x x.]\n"
        "hats = [x x? x x^0.8]*2\n"
        "fill = <[x x x x]*2 x(5,8,2) [x ~ x@2]/2>\n"
        "ghost = ~ x^40 ~ ~ x^30 ~ x^40 ~\n"
        "// the whole bar\n"
        "every(4, rev, [kick, snare, hats]) <x ~ x ~ [x x] ~ x ~ fill>\n"
        "swing(0.55, [hats, ghost]) off(0.125, rev, x(3,8)) ply(2, x ~ x ~)\n"
        "chunk(4, palindrome, x x? x x) iter(4, x ~ x x) accel(1.5, x*8) ramp(30, 120, x*8)\n"
        "cc(1, channel(10, x!3 _ x)) [x | ~ | x x] x*2&\n"
    };
    return texts;
}

// A text that does not compile would time its refusal instead of what the case names.
bool compiles (benchmark::State& state, const vessaro::CompileResult& result)
{
    // Adds the compiler's byte offset to the skip message, so a broken text in the lists can be
    // found. The result goes back so callers can return before their timed loop.
    if (! result.ok)
        state.SkipWithError (("the text does not compile: " + result.error + " (at byte " + std::to_string (result.errorOffset) + ")").c_str());
    return result.ok;
}

void compileText (benchmark::State& state, const std::string& text)
{
    // A trial compile outside the timed loop: if it fails, the case is skipped and the loop never
    // runs. Each iteration below then compiles the text from scratch.
    if (! compiles (state, vessaro::compile (text, {})))
        return;

    for (auto _ : state)
    {
        auto result = vessaro::compile (text, {});
        benchmark::DoNotOptimize (result);
    }
}

void queryText (benchmark::State& state, const std::string& text)
{
    const auto compiled = vessaro::compile (text, {});
    if (! compiles (state, compiled))
        return;

    const auto& pattern = compiled.pattern;
    // Made once and cleared each iteration, so one query's events never pile onto the next
    // query's.
    vessaro::EventBuffer buffer (1024);
    // Counts up every iteration, so alternations and every() see a new cycle each time instead of
    // cycle 0 over and over.
    int64_t cycle = 0;

    for (auto _ : state)
    {
        buffer.clear();
        pattern.query (cycle++, buffer);
        benchmark::DoNotOptimize (buffer.count);
    }
}

void loopLengthOf (benchmark::State& state, const std::string& text)
{
    const auto compiled = vessaro::compile (text, {});
    if (! compiles (state, compiled))
        return;

    // Only the search is timed: the pattern is compiled once, before the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize (vessaro::loopLength (compiled.pattern));
}

// A namespace-scope initialiser, so every case is registered during static initialisation, before
// any benchmark runs.
const bool registered = []
{
    const auto& typical = typicalTexts();
    for (size_t i = 0; i < typical.size(); ++i)
    {
        std::string name = "typical";
        name += std::to_string (i);
        benchmark::RegisterBenchmark (("Compile/" + name).c_str(), compileText, typical[i]);
        benchmark::RegisterBenchmark (("QueryCycle/" + name).c_str(), queryText, typical[i]);
    }

    // Long texts: compile time grows with the text, no faster.
    static const std::vector<std::pair<std::string, std::string>> longTexts{
        { "definitions64KiB", pelmorbench::definitionsText (64 * 1024) },
        { "definitions1MiB", pelmorbench::definitionsText (1024 * 1024) },
        { "euclid64KiB", pelmorbench::euclidText (64 * 1024) },
    };
    // Long texts only get compile cases, timed in milliseconds.
    for (const auto& [name, text] : longTexts)
        benchmark::RegisterBenchmark (("CompileLong/" + name).c_str(), compileText, text)->Unit (benchmark::kMillisecond);

    // The returned vector lives on through this const reference. Each hostile text gets a query
    // case and a loop-length case, named by its index, e.g. "HostileQuery/hostile0".
    const auto& hostile = pelmorbench::hostileTexts();
    for (size_t i = 0; i < hostile.size(); ++i)
    {
        std::string name = "hostile";
        name += std::to_string (i);
        benchmark::RegisterBenchmark (("HostileQuery/" + name).c_str(), queryText, hostile[i]);
        benchmark::RegisterBenchmark (("HostileLoopLength/" + name).c_str(), loopLengthOf, hostile[i])->Unit (benchmark::kMillisecond);
    }
    return true;
}();
} // namespace
