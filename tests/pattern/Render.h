// Test helpers: compile text and render cycles into plain vectors.
#pragma once

#include "Compile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmortest
{

// The buffer holds up to 1024 events. Only the first count slots are copied, so the result has
// exactly the events the query wrote.
inline std::vector<vessaro::Event> renderCycle (const vessaro::CycleSource& source, int64_t cycle)
{
    vessaro::EventBuffer buffer (1024);
    source.query (cycle, buffer);
    return { buffer.slots.begin(), buffer.slots.begin() + static_cast<std::ptrdiff_t> (buffer.count) };
}

inline vessaro::Pattern compileOk (const std::string& text, const vessaro::ParseOptions& options = {})
{
    auto result = vessaro::compile (text, options);
    // A failed compile is recorded with its error and offset, but the test goes on with whatever
    // pattern the result holds.
    EXPECT_TRUE (result.ok) << "'" << text << "': " << result.error << " at " << result.errorOffset;
    return result.pattern;
}

inline std::vector<vessaro::Event> render (const std::string& text, int64_t cycle = 0)
{
    return renderCycle (compileOk (text), cycle);
}

// Starts and lengths, the fields the gate plays.
struct Timing
{
    double start;
    double length;
};

inline void expectTimings (const std::vector<vessaro::Event>& events, const std::vector<Timing>& expected)
{
    // ASSERT_EQ leaves this helper on a size mismatch, so no index past the end is read. Starts
    // and lengths are then compared within 1e-9.
    ASSERT_EQ (events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (events[i].start, expected[i].start, 1e-9) << "event " << i;
        EXPECT_NEAR (events[i].length, expected[i].length, 1e-9) << "event " << i;
    }
}

} // namespace pelmortest
