// State blocks a careless host, a broken project or a fuzzer hands over: each is
// ignored or restored, never a crash, a hang or an exception, and whatever
// restores saves back and restores to the same bytes again.
#include "ProcessorHarness.h"

#include <functional>
#include <string>

using namespace pelmortest;

namespace
{
// A state block around any bytes, with the byte count JUCE would write, or another.
juce::MemoryBlock rawBlob (const std::string& text, juce::int64 count = -1)
{
    // Layout: "VC2!", a four-byte count in little-endian order whatever the machine, the text,
    // then one NUL; with count left at -1 the count is the text's length, any other value is
    // written as given, 0xFFFFFFFF included.
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto written = (juce::uint32) (count < 0 ? (juce::int64)text.size() : count);
    const juce::uint32 littleEndian = juce::ByteOrder::swapIfBigEndian (written);
    block.append (&littleEndian, 4);
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}

// For inputs easier to give as raw bytes than as text.
juce::MemoryBlock fromHex (const char* hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    return block;
}

// The block's size reaches the processor as an int.
void restore (PelmorProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int)blob.getSize());
}

// Runs `work` on a thread with a host's small stack (512 KB), and waits for it.
void onSmallStack (std::function<void()> work)
{
    // A juce::Thread with a 512 KB stack, so a restore whose recursion grows with nesting runs out
    // of stack here where a larger stack could hide it.
    struct SmallStack : juce::Thread
    {
        explicit SmallStack (std::function<void()> w) : juce::Thread ("small stack", 512 * 1024), work (std::move (w)) {}
        void run() override { work(); }
        std::function<void()> work;
    };

    SmallStack thread (std::move (work));
    // ASSERT in this void helper only returns from it on failure; waiting at most 60 seconds turns
    // a hang into a failure instead of a stuck run.
    ASSERT_TRUE (thread.startThread());
    ASSERT_TRUE (thread.waitForThreadToExit (60000));
}

// Restores the blob on a small stack, then checks that what the processor saves
// restores into a new processor and saves back byte for byte.
void expectSafeRestore (const juce::MemoryBlock& blob)
{
    // p is captured by reference and used again only after the thread has exited.
    PelmorProcessor p;
    onSmallStack ([&]
                  { restore (p, blob); });

    // Whatever p ended up holding, restored or untouched, must survive a save and a restore into a
    // second processor, down to the byte and the pattern text.
    const auto saved = saveState (p);
    PelmorProcessor again;
    restore (again, saved);
    EXPECT_EQ (saveState (again), saved);
    EXPECT_EQ (again.getPatternText(), p.getPatternText());
}

// Opens depth <a> elements and then closes them all, inside a STATE with a valid pattern; 5000
// gives 5000 levels of nesting.
std::string nestedChildren (int depth)
{
    std::string text = "<STATE pattern=\"x\">";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</STATE>";
}

// Root attributes u0, u1 and on, each "1"; 200000 of them make a document of over 2 MB.
std::string manyRootAttributes (int count)
{
    std::string text = "<STATE pattern=\"x*2\"";
    for (int i = 0; i < count; ++i)
        text += " u" + std::to_string (i) + "=\"1\"";
    return text + "/>";
}
} // namespace

TEST (HostileState, EveryBlobIsIgnoredOrRestoredAndRoundTrips)
{
    // restores says whether the blob should take effect; a fresh processor's changeCounter above
    // zero is taken as the sign that it did.
    const struct
    {
        const char* name;
        juce::MemoryBlock blob;
        bool restores;
    } cases[] = {
        { "processing instruction that loops JUCE's reader", fromHex ("564332210a0000003c533e3c3f223f3e2200"), false },
        { "lead byte just before the end", fromHex ("56433221050000003c533eed00"), false },
        { "self-referencing entity", rawBlob (R"(<?xml version="1.0"?><!DOCTYPE STATE [<!ENTITY a "&&a;">]><STATE pattern="&a;"/>)"), false },
        { "document type", rawBlob ("<!DOCTYPE STATE><STATE pattern=\"x\"/>"), false },
        { "thousands of nested children", rawBlob (nestedChildren (5000)), false },
        { "base64 attribute of an impossible size", rawBlob (R"(<STATE pattern="x" base64:a="-1.AAAA"/>)"), true },
        { "duplicated attribute", rawBlob (R"(<STATE pattern="x"><PARAM id="length" id="sync" value="1.0"/></STATE>)"), false },
        { "stray byte in a number", rawBlob ("<STATE pattern=\"x\"><PARAM id=\"mix\" value=\"0\xB6.0\"/></STATE>"), false },
        { "byte count beyond int", rawBlob ("<STATE pattern=\"x\"/>", 0xFFFFFFFFll), false },
        { "unknown attributes by the hundred thousand", rawBlob (manyRootAttributes (200000)), true },
        { "unknown and repeated children", rawBlob (R"(<STATE pattern="x"><PARAM id="mix" value="0.5"/><PARAM id="mix" value="0.25"/><PARAM id="nope" value="1"/><OTHER/><PARAM value="3"/></STATE>)"), true },
        { "values that are not finite numbers", rawBlob (R"(<STATE pattern="x"><PARAM id="attack" value="nan"/><PARAM id="tempo" value="1e99999999999"/><PARAM id="mix" value="-inf"/><PARAM id="swing" value="0.5x"/><PARAM id="release" value=""/></STATE>)"), true },
        { "values beyond a float", rawBlob (R"(<STATE pattern="x"><PARAM id="attack" value="1e300"/><PARAM id="stereo" value="-1e300"/></STATE>)"), true },
    };

    // Each blob is checked twice: on a fresh processor for the expected outcome, then on a small
    // stack with the save-and-restore round trip.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelmorProcessor fresh;
        restore (fresh, c.blob);
        EXPECT_EQ (fresh.changeCounter.load() > 0, c.restores);
        expectSafeRestore (c.blob);
    }
}

TEST (HostileState, EveryTruncationOfARealStateIsSafe)
{
    PelmorProcessor p;
    // Quote, ampersand and apostrophe must be escaped in the saved XML, so cuts fall inside
    // escapes too, and tempo is off its default.
    p.setPatternText ("<x(3,8) [x x]?> \"&'");
    p.setParameterValue (ParamIDs::tempo, 97.5f);
    const auto blob = saveState (p);

    // Every prefix from empty up to one byte short of the whole blob.
    for (size_t length = 0; length < blob.getSize(); ++length)
    {
        SCOPED_TRACE (length);
        expectSafeRestore (juce::MemoryBlock (blob.getData(), length));
    }
}

TEST (HostileState, UnreadableValuesRestoreAsTheDefault)
{
    PelmorProcessor p;
    // Unlike the other values, " 0.5 " with spaces around it still reads as 0.5.
    restore (p, rawBlob (R"(<STATE pattern="x"><PARAM id="attack" value="nan"/><PARAM id="tempo" value="1e99999999999"/><PARAM id="mix" value="-inf"/><PARAM id="swing" value="0.5x"/><PARAM id="length" value=" 0.5 "/></STATE>)"));

    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("attack")->load(), ParamDefaults::attack);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("tempo")->load(), ParamDefaults::tempo);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("mix")->load(), ParamDefaults::mix);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("swing")->load(), ParamDefaults::swing);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("length")->load(), 0.5f);
    // No default path may leave a literal nan in what is saved.
    EXPECT_FALSE (xmlOf (saveState (p)).containsIgnoreCase ("nan"));
}

TEST (HostileState, NoRoadLeavesANonFiniteValueInAParameter)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    PelmorProcessor p;
    for (auto* param : p.getParameters())
    {
        // Assumes every parameter is ranged, to reach its ID and its value conversion.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        SCOPED_TRACE (ranged->getParameterID());
        // getDefaultValue is normalised to 0..1; convertFrom0to1 turns it into the plain value the
        // raw atomic holds.
        const auto defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        const auto* raw = p.parameters.getRawParameterValue (ranged->getParameterID());

        // The processor's own setter, a host's normalised value, and a host
        // that sets without telling anyone first.
        for (const auto value : { nan, inf, -inf })
        {
            p.setParameterValue (ranged->getParameterID().toRawUTF8(), value);
            EXPECT_EQ (raw->load(), defaultValue);

            // Moving to 0.75 first means a non-finite set that was merely ignored would leave 0.75
            // instead of the default, and fail.
            param->setValueNotifyingHost (0.75f);
            param->setValueNotifyingHost (value);
            EXPECT_EQ (raw->load(), defaultValue);
            // The normalised value a host reads back must be finite as well.
            EXPECT_TRUE (std::isfinite (param->getValue()));
        }
    }

    EXPECT_FALSE (xmlOf (saveState (p)).containsIgnoreCase ("nan"));
}

TEST (HostileState, PatternTextsOfAnyCharacterAndLengthRoundTrip)
{
    // The last case repeats a 16-character piece 200000 times: 3.2 million characters.
    const juce::String cases[] = {
        "x \"quoted\" & <tagged> 'single'",
        juce::String::fromUTF8 ("\xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xB7\x90 \xEF\xBF\xBF"),
        juce::String::fromUTF8 ("tab\tnew\nline\rbell\x01\x1F end"),
        juce::String::repeatedString ("x [~ x]*3 <x&y> ", 200000), // 3 MB
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substring (0, 40));
        PelmorProcessor p;
        p.setPatternText (text);
        const auto saved = saveState (p);

        PelmorProcessor restored;
        restore (restored, saved);
        EXPECT_EQ (restored.getPatternText(), text);
        // The restored processor must also save the same bytes again.
        EXPECT_EQ (saveState (restored), saved);
    }
}

TEST (HostileState, EveryPatternTextAndParameterComesBackAfterASave)
{
    // Whatever a JUCE string holds, as a preset or a host's text could bring it:
    // JUCE's writer saves each such character as a reference, and the restore
    // reads each back.
    auto text = [] (std::initializer_list<juce::juce_wchar> characters)
    {
        // Wraps the given characters between "x " and " x".
        juce::String s ("x ");
        for (const auto c : characters)
            s += juce::String::charToString (c);
        return s + " x";
    };

    // x followed by each control character from 1 to 0x1F: 31 characters, NUL left out.
    auto controls = juce::String ("x");
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        controls += juce::String::charToString (c);

    const struct
    {
        const char* name;
        juce::String pattern;
    } cases[] = {
        { "a lone high surrogate", text ({ 0xD800 }) },
        { "a lone low surrogate", text ({ 0xDFFF }) },
        { "both halves of a pair, each alone", text ({ 0xD83D, 0xDE00 }) },
        { "the halves the wrong way round", text ({ 0xDC00, 0xDBFF }) },
        { "surrogates beside the noncharacters", text ({ 0xDB80, 0xFDD0, 0xFDEF, 0xFFFE, 0xFFFF, 0xDC80 }) },
        { "the last Unicode character", text ({ 0x10FFFF }) },
        { "just beyond Unicode", text ({ 0x110000 }) },
        { "far beyond Unicode, up to what JUCE holds", text ({ 0x1FFFFF, 0x200000, 0x3FFFFF }) },
        { "every control character", controls },
        { "a noncharacter of each plane", text ({ 0x1FFFE, 0x2FFFF, 0xEFFFE, 0x10FFFF }) },
        { "bytes that are not UTF-8", juce::String::fromUTF8 ("x \xFF\xFE \xC0\xAF \xED\xA0\x80 \xF8\x88\x80\x80\x80 \xF4\x90 x") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelmorProcessor p;
        p.setPatternText (c.pattern);
        // Two parameters off their defaults, so the loop below compares restored values rather
        // than defaults on both sides.
        p.setParameterValue (ParamIDs::tempo, 97.5f);
        p.setParameterValue (ParamIDs::mix, 0.25f);
        const auto saved = saveState (p);

        PelmorProcessor restored;
        restore (restored, saved);
        EXPECT_EQ (restored.getPatternText(), c.pattern);
        for (auto* param : p.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
            EXPECT_EQ (restored.parameters.getRawParameterValue (id)->load(), p.parameters.getRawParameterValue (id)->load()) << id;
        }
        // Proves the tempo really came back and is not just the default on both processors.
        EXPECT_NE (restored.parameters.getRawParameterValue (ParamIDs::tempo)->load(), ParamDefaults::tempo);
        EXPECT_EQ (saveState (restored), saved);
    }
}

TEST (HostileState, HandWrittenReferencesReadAsWhatTheyDenoteOrTheStateIsIgnored)
{
    // Sixty leading zeros: the reader must treat them as nothing, not give up on the digit count
    // alone.
    const auto zeros = std::string (60, '0');
    const struct
    {
        const char* name;
        std::string reference;
        juce::juce_wchar expected; // 0: the state is ignored
    } cases[] = {
        { "a letter, decimal", "&#" + zeros + "65;", 'A' },
        { "a letter, hex", "&#x" + zeros + "41;", 'A' },
        { "a control character, decimal", "&#" + zeros + "1;", 1 },
        { "a control character, hex", "&#x" + zeros + "1f;", 0x1F },
        { "a surrogate, decimal", "&#" + zeros + "55296;", 0xD800 },
        { "a surrogate, hex", "&#x" + zeros + "DFFF;", 0xDFFF },
        { "beyond Unicode, decimal", "&#" + zeros + "1114112;", 0x110000 },
        { "the most JUCE holds, hex", "&#x" + zeros + "3FFFFF;", 0x3FFFFF },
        { "more than JUCE holds", "&#" + zeros + "4194304;", 0 },
        { "a letter plus 2^64", "&#18446744073709551681;", 0 },
        { "a control character plus 16^16, hex", "&#x" + zeros + "10000000000000001;", 0 },
        { "zero", "&#" + zeros + "0;", 0 },
    };

    // 4194304 is 0x400000, one past the 0x3FFFFF case, and 18446744073709551681 is 65 + 2^64,
    // which a 64-bit count that wrapped would read as 'A'; each must cause the state to be
    // refused.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelmorProcessor p;
        const auto before = saveState (p);
        // The reference sits between two x's, and a mix of 0.25 shows whether the rest of the
        // state came through.
        restore (p, rawBlob ("<STATE pattern=\"x" + c.reference + "x\"><PARAM id=\"mix\" value=\"0.25\"/></STATE>"));

        // An ignored state leaves the processor exactly as before: the same saved bytes and no
        // change counted.
        if (c.expected == 0)
        {
            EXPECT_EQ (saveState (p), before);
            EXPECT_EQ (p.changeCounter.load(), 0);
            continue;
        }

        // Accepted: the pattern is x, the denoted character, x, and mix is 0.25.
        EXPECT_EQ (p.getPatternText(), "x" + juce::String::charToString (c.expected) + "x");
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (ParamIDs::mix)->load(), 0.25f);
        // What the processor now holds must itself round-trip.
        expectSafeRestore (saveState (p));
    }
}
