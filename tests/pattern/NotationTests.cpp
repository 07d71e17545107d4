// Steps with modifiers and verb calls, compiled from text and rendered.
#include "Render.h"

#include <cmath>
#include <limits>
#include <string>

using namespace vessaro;
using namespace pelmortest;

namespace
{
std::string nested (const std::string& open, const std::string& inner, const std::string& close, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < n; ++i)
        text += close;
    return text;
}

std::string repeated (const std::string& s, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += s;
    return text;
}

std::vector<Timing> evenSteps (std::initializer_list<int> indices, int steps)
{
    std::vector<Timing> timings;
    for (auto i : indices)
        timings.push_back ({ static_cast<double> (i) / steps, 1.0 / steps });
    return timings;
}
} // namespace

TEST (Notation, ModifiersAndVerbsRender)
{
    struct Case
    {
        std::string text;
        int64_t cycle;
        std::vector<Timing> events;
    };
    const Case cases[] = {
        { "x*2", 0, evenSteps ({ 0, 1 }, 2) },
        { "x*1.5", 1, { { 0.0, 2.0 / 3.0 }, { 2.0 / 3.0, 1.0 / 3.0 } } }, // a partial copy is cut at the end
        { "[x y]/2", 1, { { 0.0, 1.0 } } },
        { "x/2", 1, {} },
        { "x*2y", 0, { { 0.0, 0.25 }, { 0.25, 0.25 }, { 0.5, 0.5 } } },
        { "x@3 y", 0, { { 0.0, 0.75 }, { 0.75, 0.25 } } },
        { "x@.25 y", 0, { { 0.0, 0.2 }, { 0.2, 0.8 } } },
        { "x@2@3 y", 0, { { 0.0, 0.75 }, { 0.75, 0.25 } } },
        { "x!", 0, evenSteps ({ 0, 1 }, 2) },
        { "x!!", 0, evenSteps ({ 0, 1, 2 }, 3) },
        { "x!3!", 0, evenSteps ({ 0, 1, 2, 3 }, 4) },
        { "x@2!3 y@2", 0, evenSteps ({ 0, 1, 2, 3 }, 4) },
        { "x!2 _", 0, { { 0.0, 1.0 / 3.0 }, { 1.0 / 3.0, 2.0 / 3.0 } } },
        { "x?1", 0, { { 0.0, 1.0 } } },
        { "x?0", 0, {} },
        { "x(3,8)", 0, evenSteps ({ 0, 3, 6 }, 8) },
        { "x( 3 , 8 , 0 )", 0, evenSteps ({ 0, 3, 6 }, 8) },
        { "x(3,8,2)", 0, evenSteps ({ 1, 4, 6 }, 8) },
        { "x(3,8,10)", 0, evenSteps ({ 1, 4, 6 }, 8) },
        { "x(0,1)", 0, {} },
        { "~(3,8)", 0, {} },
        { "[x x](1,2)", 0, { { 0.0, 0.25 }, { 0.25, 0.25 } } },
        { "rev(x ~ ~)*2", 0, { { 1.0 / 3.0, 1.0 / 6.0 }, { 5.0 / 6.0, 1.0 / 6.0 } } },
        { "<x y>?1", 1, { { 0.0, 1.0 } } },
        { "[x, x]%4", 0, evenSteps ({ 0, 1, 2, 3 }, 4) },
        { "[x, x]%", 0, evenSteps ({ 0, 1 }, 2) },
        { "c3%x", 0, { { 0.0, 0.5 }, { 0.5, 0.5 } } },
        { "every(2, rev, x ~ ~)", 0, { { 2.0 / 3.0, 1.0 / 3.0 } } },
        { "every(2, rev, x ~ ~)", 1, { { 0.0, 1.0 / 3.0 } } },
        { "palindrome(x ~)", 1, { { 0.5, 0.5 } } },
        { "off(0.25, x ~)", 0, { { 0.0, 0.5 }, { 0.25, 0.5 } } },
        { "off(0.25, rev, x ~ ~ ~)", 0, { { 0.0, 0.25 }, { 0.0, 0.25 } } },
        { "off(0.25, rev x)", 0, { { 0.0, 0.5 }, { 0.5, 0.5 }, { 0.25, 0.5 }, { 0.75, 0.25 } } },
        { "iter(2, x ~)", 1, { { 0.5, 0.5 } } },
        { "ply(2, x ~)", 0, { { 0.0, 0.25 }, { 0.25, 0.25 } } },
        { "chunk(2, rev, x ~ ~ ~)", 1, { { 0.0, 0.25 }, { 0.75, 0.25 } } },
        { "swing(0.5, x*4)", 0, { { 0.0, 0.25 }, { 0.3125, 0.25 }, { 0.5, 0.25 }, { 0.8125, 0.25 } } },
        { "transpose(-64, x) transpose(64, x)", 0, evenSteps ({ 0, 1 }, 2) },
        { "invert(x)", 0, { { 0.0, 1.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        expectTimings (renderCycle (compileOk (c.text), c.cycle), c.events);
    }
}

TEST (Notation, LevelLengthAndTagModifiers)
{
    struct Case
    {
        std::string text;
        double level;
        bool absolute;
        double lengthFactor;
        bool flag;
    };
    const Case cases[] = {
        { "x", 1.0, false, 1.0, false },
        { "x^", 1.25, false, 1.0, false },
        { "x^^", 1.5625, false, 1.0, false },
        { "x^0.5", 0.5, false, 1.0, false },
        { "x^1", 1.0, false, 1.0, false },
        { "x^100", 100.0 / 127.0, true, 1.0, false },
        { "x^100^", 100.0 / 127.0, true, 1.0, false },
        { "x.", 0.5, false, 1.0, false },
        { "x*2.", 0.5, false, 1.0, false },
        { "x:0.5", 1.0, false, 0.5, false },
        { "x:64", 1.0, false, 64.0, false },
        { "x&", 1.0, false, 1.0, true },
        { "x.*2:2&", 0.5, false, 2.0, true },
        { "ramp(30, 120, x)", 30.0 / 127.0, true, 1.0, false },
        { "ramp(30.5, 120, x)^0.5", 30.5 / 127.0, true, 1.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto events = render (c.text);
        ASSERT_FALSE (events.empty());
        EXPECT_NEAR (events[0].level, c.level, 1e-12);
        EXPECT_EQ (events[0].levelIsAbsolute, c.absolute);
        EXPECT_NEAR (events[0].lengthFactor, c.lengthFactor, 1e-12);
        EXPECT_EQ (events[0].flag, c.flag);
    }

    const auto tagged = render ("cc(1, channel(3, channel(10, x)))");
    ASSERT_EQ (tagged.size(), 1u);
    EXPECT_EQ (tagged[0].controller, 1);
    EXPECT_EQ (tagged[0].channel, 3);

    EXPECT_TRUE (compile ("cc(0, x) cc(127, x) ply(16, x) swing(0, x) swing(1, x) accel(0.125, x) accel(8, x)", {}).ok);
}

TEST (Notation, WordsCallsAndDefinitions)
{
    // A blank before '(' makes rev a plain word; a capital makes Rev no verb.
    EXPECT_EQ (compile ("rev (x)", {}).errorOffset, 4u);
    EXPECT_EQ (compile ("Rev(x)", {}).errorOffset, 0u);

    // A definition may carry a verb's name: without '(' it is the definition.
    expectTimings (render ("rev = x x\nrev rev(x)"), { { 0.0, 0.25 }, { 0.25, 0.25 }, { 0.5, 0.5 } });

    // every builds its alternation from the same pattern; 1 cycle means always changed.
    expectTimings (render ("every(1, rev, x ~)", 5), { { 0.5, 0.5 } });
    const auto every = compileOk ("every(4, rev, x ~ x x)");
    EXPECT_EQ (every.period(), 4);
    expectTimings (renderCycle (every, 0), { { 0.75, 0.25 }, { 0.25, 0.25 }, { 0.0, 0.25 } });
    expectTimings (renderCycle (every, 1), { { 0.0, 0.25 }, { 0.5, 0.25 }, { 0.75, 0.25 } });

    // The pattern argument of off may begin with a function verb's name used as a word.
    ParseOptions lanes;
    lanes.lanes = [] (std::string_view w)
    { return std::vector<int>{ w == "rev" ? 5 : 1 }; };
    const auto off = renderCycle (compileOk ("off(0.5, rev x)", lanes), 0);
    ASSERT_EQ (off.size(), 4u);
    EXPECT_EQ (off[0].lane, 5u);
}

TEST (Notation, NumbersOfAnySizeStayDefined)
{
    struct Case
    {
        std::string text;
        bool ok;
        size_t events;
        bool overflow;
    };
    const Case cases[] = {
        // Copies too short to render, until the budget ends the query.
        { "x*99999999999999999999999999999999999999", true, 0, true },
        { "x*" + std::string (400, '9'), true, 0, true },
        { "x*0." + std::string (400, '0') + "1", false, 0, false },
        { "x/2147483647", true, 1, false },
        { "x/2147483648", false, 0, false },
        { "x(3,8,2147483647) x(1,2,4294967296)", true, 4, false },
        { "x@" + std::string (400, '9') + " y", true, 1, false },
        { "x@99999999999999999999 y@99999999999999999999", true, 2, false },
        { "transpose(-2147483648, x)", false, 0, false },
        { "x!2147483647", false, 0, false },
        { "x!2147483647!", false, 0, false },
        { "x!100000", true, 1024, true },
        { "x*1000*1000", true, 1024, true },
        { "[x*1000]*1000", true, 1024, true },
        { "~*1000*1000*1000", true, 0, true },
        { "x ~?*2999999999999999999", true, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 60));
        const auto result = compile (c.text, {});
        ASSERT_EQ (result.ok, c.ok) << result.error;
        if (! c.ok)
            continue;

        EventBuffer buffer (1024);
        for (int64_t cycle : { int64_t (0), int64_t (1) << 40, std::numeric_limits<int64_t>::min() })
        {
            buffer.clear();
            result.pattern.query (cycle, buffer);
            for (size_t i = 0; i < buffer.count; ++i)
            {
                EXPECT_TRUE (std::isfinite (buffer.slots[i].start));
                EXPECT_TRUE (std::isfinite (buffer.slots[i].length));
            }
        }

        buffer.clear();
        result.pattern.query (0, buffer);
        EXPECT_EQ (buffer.count, c.events);
        EXPECT_EQ (buffer.overflow, c.overflow);
    }

    // A rotation near the top of the 32-bit range wraps as a 32-bit sum would.
    expectTimings (render ("x(1,2,2147483647)"), evenSteps ({ 1 }, 2));
    // x's event covers the cycle but for what a weight of 1 next to 1e15 gets.
    expectTimings (render ("x@" + std::string (400, '9') + " y"), { { 0.0, 1.0 } });
}

TEST (Notation, HostileTextsStayBounded)
{
    // Nesting at the limit still compiles and renders; one level more fails cleanly.
    expectTimings (render (nested ("[", "x", "]", 500)), { { 0.0, 1.0 } });
    expectTimings (render (nested ("rev(", "x", ")", 100)), { { 0.0, 1.0 } });
    EXPECT_TRUE (compile (nested ("off(0.5, rev, ", "x", ")", 64), {}).ok);
    EXPECT_TRUE (compile (nested ("every(2, palindrome, [", "x", "]*2)", 64), {}).ok);
    EXPECT_FALSE (compile (nested ("[", "x", "]", 100000), {}).ok);
    EXPECT_FALSE (compile (nested ("every(2, rev, ", "x", ")", 100000), {}).ok);
    EXPECT_FALSE (compile ("x" + std::string (100000, '*'), {}).ok);

    // Shared subtrees nested deep: periods are known at once, and queries stop at the budget.
    const auto palindromes = compileOk (nested ("every(2, palindrome, ", "x", ")", 60));
    EXPECT_EQ (palindromes.period(), 64);
    EXPECT_GE (loopLength (palindromes), 1);

    std::string doubling = "a0 = x x\n";
    for (int i = 1; i <= 40; ++i)
        doubling += "a" + std::to_string (i) + " = a" + std::to_string (i - 1) + " a" + std::to_string (i - 1) + "\n";
    EventBuffer buffer (1024);
    compileOk (doubling + "a40").query (0, buffer);
    EXPECT_TRUE (buffer.overflow);

    // Rewriting a full buffer at every level of a deep chain is paid from the event budget.
    std::string chain = "x*1024";
    for (int i = 0; i < 500; ++i)
        chain += "*1";
    buffer.clear();
    compileOk (chain).query (0, buffer);
    EXPECT_TRUE (buffer.overflow);

    // What was rendered before the budget ran out stays.
    buffer.clear();
    compileOk ("y x*1000000").query (0, buffer);
    EXPECT_TRUE (buffer.overflow);
    ASSERT_GE (buffer.count, 1u);
    EXPECT_DOUBLE_EQ (buffer.slots[0].start, 0.0);
    EXPECT_DOUBLE_EQ (buffer.slots[0].length, 0.5);

    // The same doubling as an offset chain: 2^100 layers if nothing stopped it.
    buffer.clear();
    compileOk (nested ("off(0.5, ", "x", ")", 100)).query (3, buffer);
    EXPECT_TRUE (buffer.overflow);
}

TEST (Notation, BudgetLeavesOrdinaryPatternsExact)
{
    // Patterns of up to 1024 events nesting up to 64 levels, each against its flat
    // equivalent where it has one, and against the same query with no budget at all.
    const std::string mixed = "rev(iter(4, every(3, rev, off(0.125, swing(0.3, ply(2, chunk(4, rev, x*256)))))))";
    struct Case
    {
        std::string text;
        std::string flat; // empty: compared against the unbounded query only
    };
    const Case cases[] = {
        { "x*2*2*2*2*2*2*2*2*2*2", "x*1024" },
        { "[x x x x]*256", "x*1024" },
        { "[[x*2]*2]*256", "x*1024" },
        { nested ("rev(", "x*1024", ")", 8), "x*1024" },
        { nested ("rev(", "x*1024", ")", 30), "x*1024" },
        { "x*1024" + repeated ("*1", 61), "x*1024" },
        { nested ("iter(4, ", "x*1024", ")", 16), "" },
        { nested ("every(2, rev, ", "x*1024", ")", 16), "" },
        { nested ("off(0.25, ", "x*64", ")", 4), "" },
        { nested ("ply(2, ", "x*64", ")", 4), "" },
        { nested ("chunk(4, rev, ", "x*128", ")", 5), "" },
        { nested ("swing(0.5, ", "x*1024", ")", 16), "" },
        { nested ("accel(1.5, ", "x*1024", ")", 4), "" },
        { "x(64,64)*16", "x*1024" },
        { "[x*512, ~ x*512]", "" },
        { mixed, "" },
    };

    EventBuffer budgeted (1024), unbounded (1024), flat (1024);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 80));
        const auto pattern = compileOk (c.text);
        const auto flatPattern = c.flat.empty() ? Pattern() : compileOk (c.flat);

        for (int64_t cycle = 0; cycle < 8; ++cycle)
        {
            SCOPED_TRACE (cycle);
            budgeted.clear();
            pattern.query (cycle, budgeted);
            EXPECT_FALSE (budgeted.overflow);

            unbounded.clear();
            unbounded.workLeft = std::numeric_limits<size_t>::max() / 2;
            pattern.root->query ({ 0.0, 1.0 }, cycle, pattern.seed, unbounded);
            EXPECT_TRUE (eventsEqual (budgeted, unbounded));

            if (! c.flat.empty())
            {
                flat.clear();
                flatPattern.query (cycle, flat);
                EXPECT_TRUE (eventsEqual (budgeted, flat));
            }
        }
    }
}

TEST (Notation, RepeatsRenderAsTheirStepsWrittenOut)
{
    // A repeat is held once, not copied: it must still play, hold, alternate, spend the
    // budget and overflow exactly as its copies typed out one by one.
    struct Case
    {
        std::string repeats, writtenOut;
    };
    const Case cases[] = {
        { "x!3 y", "x x x y" },
        { "x!! y@0.3", "x x x y@0.3" },
        { "x@1.1!7 y@0.3", repeated ("x@1.1 ", 7) + "y@0.3" },
        { "x!3 _ y", "x x x _ y" },
        { "x!4 _ _ ~!2 _", "x x x x _ _ ~ ~ _" },
        { "<x!3 y!2>", "<x x x y y>" },
        { "[x!2, y!3] <x ~>!2", "[x x, y y y] <x ~> <x ~>" },
        { "x?!5 x(3,8)!2 _", "x? x? x? x? x? x(3,8) x(3,8) _" },
        { "rev(x!5 y) every(2, rev, x*2!3)", "rev(x x x x x y) every(2, rev, x*2 x*2 x*2)" },
        { "a = x!2 y\na!3", "a = x x y\na a a" },
        { "x!1000", repeated ("x ", 1000) },
        { "x!3000 _", repeated ("x ", 3000) + "_" },
    };

    EventBuffer a (1024), b (1024);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.repeats);
        const auto repeats = compileOk (c.repeats);
        const auto writtenOut = compileOk (c.writtenOut);
        EXPECT_EQ (repeats.period(), writtenOut.period());

        for (int64_t cycle = 0; cycle < 6; ++cycle)
        {
            a.clear();
            b.clear();
            repeats.query (cycle, a);
            writtenOut.query (cycle, b);
            EXPECT_TRUE (eventsEqual (a, b)) << "cycle " << cycle;
            EXPECT_EQ (a.overflow, b.overflow) << "cycle " << cycle;
            EXPECT_EQ (a.workLeft, b.workLeft) << "cycle " << cycle;
        }
    }
}

TEST (Notation, SpentBudgetKeepsWhatWasMadeEarliestFirst)
{
    // Deep chains of reworking nodes over a full buffer: the query keeps a prefix of
    // the events, in the order they were made, and flags the rest as dropped.
    for (const auto& text : { nested ("rev(", "x*1024", ")", 250), "x*1024" + repeated ("*1", 500) })
    {
        SCOPED_TRACE (text.substr (0, 40));
        EventBuffer buffer (1024);
        compileOk (text).query (0, buffer);
        EXPECT_TRUE (buffer.overflow);
        ASSERT_GE (buffer.count, 16u);
        ASSERT_LT (buffer.count, 1024u);
        for (size_t i = 0; i < buffer.count; ++i)
            EXPECT_NEAR (buffer.slots[i].start, static_cast<double> (i) / 1024, 1e-9) << i;
    }
}
