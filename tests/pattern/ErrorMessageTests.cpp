// Every message of the notation, with the byte offset it reports.
#include "ParserInternal.h"
#include "Verbs.h"

#include "Compile.h"

#include <gtest/gtest.h>

#include <string>

using namespace vessaro;

namespace
{
// These messages are reused by several cases below, so each is built once.
const std::string euclidean = "'(' after a word means Euclidean, as in x(3,8)";
const std::string tooDeep = "the pattern nests too deep here. Use fewer brackets, calls or modifiers inside one another";
const std::string tooManySteps = "the pattern holds too many steps here. Repeat with '*' rather than '!', as in x*8";

// The message is built around the token that wanted the number, which may be a modifier, a comma
// or a verb name.
std::string expectedNumber (const std::string& name)
{
    return "expected a number after '" + name + "'. A number goes straight after it, as in x*2";
}

// Each case gives a text, the byte offset its error must report and the exact message.
struct Case
{
    std::string text;
    size_t offset;
    std::string message;
};

// Every case is compiled with the same options and must fail with an empty pattern, at exactly its
// offset and with exactly its message.
void expectFailures (const std::vector<Case>& cases, const ParseOptions& options = {})
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto result = compile (c.text, options);
        EXPECT_FALSE (result.ok);
        EXPECT_TRUE (result.pattern.isEmpty());
        EXPECT_EQ (result.errorOffset, c.offset);
        EXPECT_EQ (result.error, c.message);
    }
}
} // namespace

TEST (ErrorMessages, EveryMessageAtItsOffset)
{
    // Most limit errors point at the first byte of the bad number, as in "x*0" at 2 and "c3%ud0"
    // at 5. The '?' probability errors instead point just past the number, at 3 in "x?2" and at 5
    // in "x?1.5". A missing number points at the end of the text, as in "x*" at 2.
    expectFailures ({
        // Unexpected characters.
        { "rev (x)", 4, "unexpected '('. It cannot start a step" },
        { "x *2", 2, "unexpected '*'. A modifier goes straight after the thing it changes, as in x*" },
        { "x .5", 2, "unexpected '.'. It cannot start a step" },
        { "x %", 2, "unexpected '%'. A modifier goes straight after the thing it changes, as in x%" },
        { "rev(x))", 6, "unexpected ')'. There is no '(' open here. Remove it, or open one after a verb like rev(" },
        // Closing brackets and calls.
        { "[x", 2, "expected ']' to close '['. Add one at the end of it" },
        { "<x", 2, "expected '>' to close '<'. Add one at the end of it" },
        { "rev(x, y)", 5, "expected ')' to close rev(). Add one at the end of it" },
        { "every(2, rev, x", 15, "expected ')' to close every(). Add one at the end of it" },
        { "[x, y | z]", 6, "a group uses ',' to layer or '|' to choose, not both. Use one or the other, as in [bd, sn] or [bd | sn]" },
        { "<x | y>", 3, "',' and '|' are not allowed inside < >. Alternatives are separated by spaces, as in <bd sn>" },
        { "rev(_ x)", 4, "'_' needs a step before it" },
        // Numbers.
        { "x*", 2, expectedNumber ("*") },
        { "x?.", 2, expectedNumber ("?") },
        { "x^.", 2, expectedNumber ("^") },
        { "x(3,8,", 6, expectedNumber (",") },
        { "x(4, rev, x)", 5, expectedNumber (",") },
        { "every(x", 6, expectedNumber ("every") },
        { "off(-0.5, x)", 4, expectedNumber ("off") },
        { "transpose(- 2, x)", 11, expectedNumber ("transpose") },
        { "x*1.2.3", 2, "bad number '1.2.3'" },
        { "x@..", 2, "bad number '.'" },
        { "x/1.5", 2, "'/' needs a whole number" },
        { "iter(2.5, x)", 5, "'iter' needs a whole number" },
        { "x(3.5,8)", 2, "'(' needs a whole number" },
        // Modifier limits.
        { "x*0", 2, "'*' needs a number above zero" },
        { "x/0", 2, "'/' needs a whole number of 1 or more" },
        { "x!0", 2, "'!' needs a whole number of 1 or more" },
        { "x?2", 3, "'?' needs a probability between 0 and 1, as in x?0.8" },
        { "x?1.5", 5, "'?' needs a probability between 0 and 1, as in x?0.8" },
        { "x@0", 2, "'@' needs a weight above zero" },
        { "x^0", 2, "'^' takes a level up to 1, or a MIDI velocity up to 127" },
        { "x^128", 2, "'^' takes a level up to 1, or a MIDI velocity up to 127" },
        { "x:0", 2, "':' needs a length above zero (a fraction of the step, or steps)" },
        { "x:65", 2, "':' needs a length above zero (a fraction of the step, or steps)" },
        { "c3%65", 3, "'%' takes 1 to 64 notes, as in c3'maj%ud8" },
        { "c3%ud0", 5, "'%' takes 1 to 64 notes, as in c3'maj%ud8" },
        // Euclidean rhythms.
        { "evry(rev, x)", 0, euclidean + ". Did you mean every( ?" },
        { "x(a)", 0, euclidean + ". To change a pattern the words are " + detail::verbListText() },
        { "[x](a)", 0, euclidean + ". To change a pattern the words are " + detail::verbListText() },
        { "x(3 8)", 4, "expected ',' inside ( ). Euclidean notation is x(3,8): hits, then steps" },
        { "x(3,8", 5, "expected ')' to close ( ). Euclidean notation is x(3,8): hits, then steps" },
        { "x(3,65)", 4, "Euclidean steps must be between 1 and 64" },
        { "x( 1 , 0 )", 7, "Euclidean steps must be between 1 and 64" },
        { "x(9,8)", 4, "Euclidean hits must be between 0 and the step count" },
        { "evry(3,8,", 0, "'evry' is not a word that takes a pattern. Did you mean every( ?" },
        { "revx(9,8)", 0, "'revx' is not a word that takes a pattern. Did you mean rev( ?" },
        // Verb calls.
        { "rev()", 4, "expected a pattern here" },
        { "every(4 rev, x)", 8, "'every' needs its arguments separated by ',', as in every(4, rev, c3 e3)" },
        { "every(0, rev, x)", 6, "every() counts 1 to 32 cycles, as in every(4, rev, c3 e3)" },
        { "every(33, rev, x)", 6, "every() counts 1 to 32 cycles, as in every(4, rev, c3 e3)" },
        { "every(4, fast, x)", 9, "every() takes one of rev, invert or palindrome as its second argument" },
        { "every(4, , x)", 9, "every() takes one of rev, invert or palindrome as its second argument" },
        { "chunk(17, rev, x)", 6, "chunk() cuts the cycle into 1 to 16 parts, as in chunk(4, rev, c3 e3)" },
        { "chunk(4, ply, x)", 9, "chunk() takes one of rev, invert or palindrome as its second argument" },
        { "off(1, x)", 4, "off() shifts by less than a whole cycle, as in off(0.125, c3 e3)" },
        { "iter(0, x)", 5, "iter() steps through a phrase over 1 to 32 cycles, as in iter(4, c3 e3)" },
        { "iter(0, [x", 10, "expected ']' to close '['. Add one at the end of it" },
        { "transpose(-65, x)", 10, "transpose() moves by up to 64 steps of the scale, as in transpose(2, c3 e3)" },
        { "transpose(65, x)", 10, "transpose() moves by up to 64 steps of the scale, as in transpose(2, c3 e3)" },
        { "ply(17, x)", 4, "ply() repeats each hit 1 to 16 times, as in ply(2, bd sn)" },
        { "channel(0, x)", 8, "channel() takes a MIDI channel, 1 to 16, as in channel(10, bd sn)" },
        { "channel(17, x)", 8, "channel() takes a MIDI channel, 1 to 16, as in channel(10, bd sn)" },
        { "cc(128, x)", 3, "cc() takes a controller number, 0 to 127, as in cc(1, ramp(1, 127, x*16))" },
        { "ramp(0, 127, x)", 5, "ramp() takes two MIDI velocities, 1 to 127, as in ramp(30, 120, x*8)" },
        { "ramp(30, 128, x)", 5, "ramp() takes two MIDI velocities, 1 to 127, as in ramp(30, 120, x*8)" },
        { "swing(1.5, x)", 6, "swing() takes an amount from 0 to 1, as in swing(0.6, hh*8)" },
        { "accel(0.1, x)", 6, "accel() takes a factor from 0.125 to 8, as in accel(2, x*8). Below one slows down" },
        { "accel(9, x)", 6, "accel() takes a factor from 0.125 to 8, as in accel(2, x*8). Below one slows down" },
        // Definitions; a body's offsets are moved into the whole text.
        { "a = x\na = y", 6, "'a' is defined twice" },
        { "a =\nx", 3, "'a' is empty" },
        { "a = [x", 6, "expected ']' to close '['. Add one at the end of it" },
        { "a = x*0\na", 6, "'*' needs a number above zero" },
        // Bounds on what one text may ask for.
        { std::string (600, '[') + "x" + std::string (600, ']'), 512, tooDeep },
        { "x" + std::string (600, '?'), 512, tooDeep },
        { "x!300000", 0, tooManySteps },
        { "x!200000 y!200000", 9, tooManySteps },
    });
}

// A refused verb fails wherever it appears: called directly at 0, named as every() or chunk()'s
// verb argument at 9, or used as a plain word at 2.
TEST (ErrorMessages, RefusedWordsAndVerbs)
{
    ParseOptions options;
    options.refuse = [] (std::string_view w)
    { return w == "invert" ? std::string ("no invert here") : std::string(); };

    expectFailures ({
                        { "invert(x)", 0, "no invert here" },
                        { "every(2, invert, x)", 9, "no invert here" },
                        { "chunk(2, invert, x)", 9, "no invert here" },
                        { "x invert", 2, "no invert here" },
                        { "off(0.25, invert, x)", 0, "no invert here" },
                    },
                    options);

    // A refusal comes before the arguments are read.
    expectFailures ({ { "x invert(", 2, "no invert here" } }, options);
}

// `applyFunctionVerb` wraps a child node in a verb given only by name. Only the verbs with no
// argument of their own can be applied this way.
TEST (ErrorMessages, FunctionVerbOnlyAppliesTheThreeVerbsThatTakeAPattern)
{
    const auto child = detail::makeHit ({}, -1);

    // The call must throw `Failure`, so reaching `FAIL` means ply was accepted.
    try
    {
        detail::applyFunctionVerb ("ply", child, 7, {});
        FAIL() << "ply was applied as a function";
    }
    catch (const detail::Failure& f)
    {
        // The offset passed in, 7, comes back unchanged in the failure.
        EXPECT_EQ (f.offset, 7u);
        EXPECT_EQ (f.message, "'ply' takes an argument of its own, so it cannot go inside every()");
    }

    // Each of rev, invert and palindrome must return a node rather than null.
    for (const char* name : { "rev", "invert", "palindrome" })
        EXPECT_NE (detail::applyFunctionVerb (name, child, 0, {}), nullptr) << name;
}

TEST (ErrorMessages, SuggestionsForMisspeltVerbs)
{
    struct Suggestion
    {
        const char* word;
        const char* verb;
    };
    // Short note and drum words such as x, c, bd and hh get no suggestion, and neither does the
    // empty word. "Rev" is matched whatever its case, and an extra letter ("palindromes") or a
    // missing one ("chnk") still finds its verb.
    const Suggestion cases[] = {
        { "every2", "every" },
        { "revx", "rev" },
        { "offbeat", "off" },
        { "evry", "every" },
        { "chnk", "chunk" },
        { "swign", "swing" },
        { "acel", "accel" },
        { "ev", "rev" },
        { "pal", "ply" },
        { "x", "" },
        { "c", "" },
        { "bd", "" },
        { "hh", "" },
        { "", "" },
        { "Rev", "rev" },
        { "palindromes", "palindrome" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (detail::suggestVerb (c.word), c.verb) << c.word;

    // The list is checked as one exact string, so its order and the final "and" are both fixed.
    EXPECT_EQ (detail::verbListText(), "rev, off, every, transpose, invert, iter, ply, chunk, palindrome, channel, cc, ramp, swing and accel");
    // With an empty second argument even a close misspelling gets no suggestion.
    EXPECT_EQ (detail::suggestVerb ("evry", {}), "");

    EXPECT_EQ (detail::verbArity ("rev"), 1);
    EXPECT_EQ (detail::verbArity ("every"), 3);
    EXPECT_EQ (detail::verbArity ("transpose"), 2);
    // Arity is looked up by exact case: "Rev" has none even though `suggestVerb` maps it to rev.
    // An unknown verb such as "fast" also gives 0.
    EXPECT_EQ (detail::verbArity ("Rev"), 0);
    EXPECT_EQ (detail::verbArity ("fast"), 0);
}
