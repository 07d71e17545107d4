/*
 * Tests the preset store: the factory list's order and contents, how presetFromVar turns parsed
 * JSON into a Preset with defaults, conversions and refused numbers, and user presets saved to and
 * loaded from a folder under the temporary home. The UserPresets fixture deletes the app data
 * folder's parent before and after each test, so each test starts with no user files. Its tests
 * write files directly to check that loadUserPresets skips bad files and numbers JUCE's JSON
 * reader would mishandle, and check saveUserPreset's file naming, replacement, failures and round
 * trips.
 */
#include "Presets.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>

using pelmortest::testHome;

namespace
{
void expectSameSettings (const Preset& actual, const Preset& expected)
{
    // Compares every number and flag exactly, leaving name, category and pattern to the caller,
    // since loading replaces the category.
    EXPECT_EQ (actual.attack, expected.attack);
    EXPECT_EQ (actual.release, expected.release);
    EXPECT_EQ (actual.length, expected.length);
    EXPECT_EQ (actual.swing, expected.swing);
    EXPECT_EQ (actual.drift, expected.drift);
    EXPECT_EQ (actual.mix, expected.mix);
    EXPECT_EQ (actual.cycle, expected.cycle);
    EXPECT_EQ (actual.driftVary, expected.driftVary);
}

std::vector<juce::String> namesOf (const std::vector<Preset>& presets)
{
    std::vector<juce::String> names;
    for (const auto& p : presets)
        names.push_back (p.name);
    return names;
}
} // namespace

TEST (TestHome, UserFilesLiveInTheTemporaryHome)
{
    // HOME points at the temporary home, so every user path resolves under it rather than under
    // the real home folder.
    EXPECT_EQ (juce::String (std::getenv ("HOME")), testHome().getFullPathName());
    EXPECT_EQ (userPresetsFolder(), testHome().getChildFile (".config/Vessaro Audio/Pelmor/Presets"));
    EXPECT_EQ (appDataFile ("Other"), testHome().getChildFile (".config/Vessaro Audio/Other"));
}

TEST (FactoryPresets, CategoriesInOrderAndEveryEntryComplete)
{
    const auto& presets = factoryPresets();
    ASSERT_EQ (presets.size(), 55u);
    // The same address on a second call shows the list is built once and handed out by reference.
    EXPECT_EQ (&presets, &factoryPresets());
    EXPECT_EQ (presets.front().name, "Four on the floor");
    EXPECT_EQ (presets.back().name, "Heartbeat");

    const std::vector<std::pair<juce::String, size_t>> expectedRuns = {
        { "Pulse", 8 }, { "Clave", 13 }, { "Breaks", 7 }, { "Groove", 7 }, { "Evolving", 8 }, { "Dynamics", 7 }, { "Weird", 5 }
    };
    std::vector<std::pair<juce::String, size_t>> runs;
    std::vector<juce::String> driftVaried;
    for (const auto& p : presets)
    {
        if (runs.empty() || runs.back().first != p.category)
            runs.push_back ({ p.category, 0 });
        ++runs.back().second;
        if (p.driftVary)
            driftVaried.push_back (p.name);
    }
    // The runs add up to 55 (8+13+7+7+8+7+5), so each category appears exactly once, as one
    // unbroken block, in this order.
    EXPECT_EQ (runs, expectedRuns);
    EXPECT_EQ (driftVaried, (std::vector<juce::String>{ "Drunk", "Coin flips" }));

    // Breathing pad differs from a default Preset only in attack, release and cycle.
    Preset breathing;
    breathing.attack = 120.0f;
    breathing.release = 400.0f;
    breathing.cycle = 3;
    const auto pad = std::find_if (presets.begin(), presets.end(), [] (const Preset& p)
                                   { return p.name == "Breathing pad"; });
    ASSERT_NE (pad, presets.end());
    EXPECT_EQ (pad->pattern, "<x ~ x [~ x]>");
    expectSameSettings (*pad, breathing);
}

TEST (PresetFromVar, DefaultsConversionsAndUnsafeNumbers)
{
    const auto make = [] (auto change)
    {
        // Each expectation starts from what an object with only a pattern gives, category User and
        // pattern x, and changes just the fields its case sets.
        Preset p;
        p.category = "User";
        p.pattern = "x";
        change (p);
        return p;
    };
    struct Case
    {
        const char* json;
        Preset expected;
    };
    // Worked conversions: cycle 2.9 gives 2 and -2.9 gives -2; 1e300 clamps to INT_MAX and -1e300
    // to INT_MIN; 1e39 is beyond float's largest value of about 3.4e38, so mix keeps its default;
    // JSON that is not an object gives an empty pattern while category stays User.
    const Case cases[] = {
        { R"({"pattern": "x"})", make ([] (Preset&) {}) },
        { R"({"category": "Pulse", "name": "N", "pattern": "x", "attack": 1.5, "release": 300, "length": 0.25,
              "swing": 0.5, "drift": 1, "mix": 0.75, "cycle": 4, "driftVary": true})",
          make ([] (Preset& p)
                { p.category = "Pulse"; p.name = "N"; p.attack = 1.5f; p.release = 300.0f; p.length = 0.25f;
                                 p.swing = 0.5f; p.drift = 1.0f; p.mix = 0.75f; p.cycle = 4; p.driftVary = true; }) },
        // numeric text reads as a number; a decimal cycle is cut toward zero
        { R"({"pattern": "x", "attack": "7.5", "cycle": 2.9})", make ([] (Preset& p)
                                                                      { p.attack = 7.5f; }) },
        { R"({"pattern": "x", "cycle": -2.9})", make ([] (Preset& p)
                                                      { p.cycle = -2; }) },
        { R"({"pattern": "x", "cycle": "3"})", make ([] (Preset& p)
                                                     { p.cycle = 3; }) },
        // non-finite values, or values a float cannot hold, keep the defaults
        { R"({"pattern": "x", "attack": "nan", "release": "inf", "length": "-inf", "swing": 1e999, "drift": -1e999, "mix": 1e39, "cycle": "nan"})",
          make ([] (Preset&) {}) },
        { R"({"pattern": "x", "cycle": 1e999})", make ([] (Preset&) {}) },
        // a huge cycle is clamped to int's range before the conversion
        { R"({"pattern": "x", "cycle": 1e300})", make ([] (Preset& p)
                                                       { p.cycle = INT_MAX; }) },
        { R"({"pattern": "x", "cycle": -1e300})", make ([] (Preset& p)
                                                        { p.cycle = INT_MIN; }) },
        { R"({"pattern": "x", "cycle": 99999999999})", make ([] (Preset& p)
                                                             { p.cycle = INT_MAX; }) },
        { "[1, 2]", make ([] (Preset& p)
                          { p.pattern = {}; }) },
        { "7", make ([] (Preset& p)
                     { p.pattern = {}; }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        // Each case passes through JUCE's JSON parser first, so the Preset is built from what that
        // parser produced.
        const auto p = presetFromVar (juce::JSON::fromString (c.json));
        EXPECT_EQ (p.category, c.expected.category);
        EXPECT_EQ (p.name, c.expected.name);
        EXPECT_EQ (p.pattern, c.expected.pattern);
        expectSameSettings (p, c.expected);
    }
}

class UserPresets : public ::testing::Test
{
protected:
    // Clearing in SetUp is what lets MissingFolderGivesNoneAndIsNotCreated expect no folder at
    // all.
    void SetUp() override { appDataFolder().getParentDirectory().deleteRecursively(); }
    void TearDown() override { appDataFolder().getParentDirectory().deleteRecursively(); }

    static void write (const juce::String& fileName, const juce::String& text)
    {
        // A fatal assertion in a helper returns only from the helper, so a failed write lets the
        // calling test carry on.
        ASSERT_TRUE (userPresetsFolder().createDirectory().wasOk());
        ASSERT_TRUE (userPresetsFolder().getChildFile (fileName).replaceWithText (text));
    }

    static juce::String onlyPattern (const char* pattern)
    {
        // The pattern is inserted without escaping, so it must hold no quote or backslash.
        return juce::String ("{\"pattern\": \"") + pattern + "\"}";
    }
};

TEST_F (UserPresets, MissingFolderGivesNoneAndIsNotCreated)
{
    EXPECT_TRUE (loadUserPresets().empty());
    EXPECT_FALSE (appDataFolder().getParentDirectory().exists());
}

TEST_F (UserPresets, LoadsSortsAndSkipsWhatIsNoPreset)
{
    write ("Quick.json", onlyPattern ("x*4"));
    write ("beta.json", R"({"name": "beta", "category": "Pulse", "pattern": "x"})");
    write ("Alpha.json", R"({"name": "Alpha", "pattern": "x"})");
    write ("two.json", R"({"name": "alpha2", "pattern": "x"})");
    write ("array.json", R"([{"name": "array", "pattern": "x"}])");
    write ("broken.json", R"({"name": "broken", "pattern": )");
    write ("empty.json", R"({"name": "empty", "pattern": ""})");
    write ("nopattern.json", R"({"name": "nopattern"})");
    write ("notes.txt", onlyPattern ("x"));
    // brackets inside strings, and a little nesting, are still a preset
    write ("nested.json", R"({"name": "nested", "pattern": "[[[[[[[[[[x]]]]]]]]]]", "extra": {"a": [[1]]}})");
    ASSERT_TRUE (userPresetsFolder().getChildFile ("folder.json").createDirectory().wasOk());

    const auto presets = loadUserPresets();
    // A preset without a name takes its file name without .json, as Quick shows, and the order
    // ignores case; the array, broken JSON, empty or missing pattern, .txt file and directory
    // named folder.json are all skipped.
    EXPECT_EQ (namesOf (presets), (std::vector<juce::String>{ "Alpha", "alpha2", "beta", "nested", "Quick" }));
    for (const auto& p : presets)
        EXPECT_EQ (p.category, "User");

    const auto& quick = presets.back();
    EXPECT_EQ (quick.pattern, "x*4");
    // Quick names only a pattern, so every setting must equal a default Preset's.
    expectSameSettings (quick, Preset{});
}

TEST_F (UserPresets, SkipsUnsafeFilesSilently)
{
    write ("good.json", onlyPattern ("x"));

    // a file over 8 MiB, however valid
    write ("large.json", onlyPattern ("x") + juce::String::repeatedString (" ", 8 * 1024 * 1024));

    // nesting deeper than a preset needs, up to what would blow the stack
    write ("deep.json", R"({"pattern": "x", "n": [[[[[[[[1]]]]]]]]})");
    write ("deeper.json", "{\"pattern\": \"x\", \"n\": " + juce::String::repeatedString ("[", 60000) + juce::String::repeatedString ("]", 60000) + "}");

    // a FIFO would block the reader forever
    const auto fifo = userPresetsFolder().getChildFile ("fifo.json").getFullPathName();
    ASSERT_EQ (mkfifo (fifo.toRawUTF8(), 0600), 0);

    // Only good.json loads; the large, deep, deeper and FIFO files are dropped without failing the
    // load.
    EXPECT_EQ (namesOf (loadUserPresets()), (std::vector<juce::String>{ "good" }));
}

TEST_F (UserPresets, SavedPresetReloadsAndKeepsTheFileFormat)
{
    Preset saved;
    saved.category = "Groove";
    saved.name = "Round trip";
    saved.pattern = "x [x ~ x] ~ x?";
    saved.attack = 0.3f;
    saved.release = 123.456f;
    saved.length = 0.05f;
    saved.swing = 0.7f;
    saved.drift = 0.1f;
    saved.mix = 0.333f;
    saved.cycle = 4;
    saved.driftVary = true;
    ASSERT_TRUE (saveUserPreset (saved));

    const auto presets = loadUserPresets();
    ASSERT_EQ (presets.size(), 1u);
    // Loading replaces the saved category Groove with User, while every setting reads back equal.
    EXPECT_EQ (presets[0].category, "User");
    EXPECT_EQ (presets[0].name, saved.name);
    EXPECT_EQ (presets[0].pattern, saved.pattern);
    expectSameSettings (presets[0], saved);

    const auto text = userPresetsFolder().getChildFile ("Round trip.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n"));
    // With every CRLF pair removed no CR or LF is left, so each line break in the file is CRLF.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1);
    int last = -1;
    for (auto* key : { "category", "name", "pattern", "attack", "release", "length", "swing", "drift", "mix", "cycle", "driftVary" })
    {
        SCOPED_TRACE (key);
        const auto at = text.indexOf (juce::String ("\"") + key + "\": ");
        // Each key must appear after the one before it, which fixes the order in which the file
        // lists them.
        EXPECT_GT (at, last);
        last = at;
    }
    // floats are written as the double they widen to, extra digits and all
    EXPECT_TRUE (text.contains ("\"attack\": 0.30000001192")) << text;
    EXPECT_TRUE (text.contains ("\"cycle\": 4,")) << text;
    EXPECT_TRUE (text.contains ("\"driftVary\": true")) << text;
}

TEST_F (UserPresets, NamesBecomeLegalFileNamesInsideTheFolder)
{
    struct Case
    {
        const char* name;
        const char* fileName; // nullptr: refused
    };
    const Case cases[] = {
        { "a/b:c", "abc.json" },
        { "What?*", "What.json" },
        // File would read a leading '~' as a home folder
        { "~evil", "~evil.json" },
        { "~/evil", "~evil.json" },
        { "..", "...json" },
        { "../../x", "....x.json" },
        { "", nullptr },
        { "/:?*", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Preset p;
        p.name = c.name;
        p.pattern = "x";
        EXPECT_EQ (saveUserPreset (p), c.fileName != nullptr);

        const auto files = userPresetsFolder().findChildFiles (juce::File::findFiles, false, "*");
        if (c.fileName == nullptr)
        {
            EXPECT_TRUE (files.isEmpty());
        }
        else
        {
            // Exactly one file must exist, under the expected name, and it must load back with the
            // preset's name as given.
            ASSERT_EQ (files.size(), 1);
            EXPECT_EQ (files[0].getFileName(), c.fileName);
            const auto loaded = loadUserPresets();
            ASSERT_EQ (loaded.size(), 1u);
            EXPECT_EQ (loaded[0].name, c.name);
        }
        // Removing the folder after each case keeps the next case's file count at one.
        userPresetsFolder().deleteRecursively();
    }

    // nothing escaped to the working directory or the home folder
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator ("."), {}), 1); // .config
    EXPECT_TRUE (testHome().getChildFile ("evil.json").existsAsFile() == false);
}

TEST_F (UserPresets, SavingAgainReplacesTheFile)
{
    Preset p;
    p.name = "Same";
    p.pattern = "x";
    ASSERT_TRUE (saveUserPreset (p));
    p.pattern = "x*2";
    ASSERT_TRUE (saveUserPreset (p));

    const auto loaded = loadUserPresets();
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (loaded[0].pattern, "x*2");
}

TEST_F (UserPresets, FailuresReportFalseAndKeepTheOldFile)
{
    Preset p;
    p.name = "Kept";
    p.pattern = "x";

    // the folder cannot be created where a file stands in its way
    ASSERT_TRUE (appDataFolder().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (appDataFolder().replaceWithText ("in the way"));
    EXPECT_FALSE (saveUserPreset (p));
    ASSERT_TRUE (appDataFolder().deleteFile());

    // a write that runs out of room must not replace a good preset with a cut one
    ASSERT_TRUE (saveUserPreset (p));
    p.pattern = juce::String::repeatedString ("x ", 4096);
    rlimit old{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process; no fatal assertion lies between here and the restores, so the limit and the handler
    // are always put back.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 4096 repeats of "x " make an 8192-byte pattern, far past the 1024-byte limit, so the write
    // must fail partway.
    small.rlim_cur = 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    const auto saved = saveUserPreset (p);
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (saved);
    const auto loaded = loadUserPresets();
    ASSERT_EQ (loaded.size(), 1u);
    // The first save's text survives, so the failed write did not overwrite the old file in place.
    EXPECT_EQ (loaded[0].pattern, "x");
}

TEST_F (UserPresets, WhatSavesLoadsBackAndWhatWouldNotLoadIsNotSaved)
{
    const auto emoji = juce::String::fromUTF8 ("Gr\xC3\xBCn \xF0\x9F\x98\x80\xF0\x9D\x84\x9E");
    const auto longPattern = juce::String::repeatedString ("x [~ x]*3 ", 200000); // 2 MB
    // 4 Mi + 1 repeats of "x " make 8388610 bytes, just past the 8 MiB that loading accepts, while
    // longPattern is 10 characters × 200000 = 2 MB and loads.
    const auto tooLong = juce::String::repeatedString ("x ", 4 * 1024 * 1024 + 1);

    const struct
    {
        const char* name;
        juce::String presetName;
        juce::String pattern;
        bool saves;
    } cases[] = {
        { "a long pattern", "Long", longPattern, true },
        { "characters beyond U+FFFF", emoji, emoji + " x", true },
        { "control characters and quotes", "Odd \"one\"", juce::String::fromUTF8 ("x\x01\t\\ ' \x7F"), true },
        { "an empty pattern", "Empty", {}, false },
        { "a file longer than loading accepts", "Huge", tooLong, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Preset p;
        p.name = c.presetName;
        p.pattern = c.pattern;
        p.attack = 0.3f;
        EXPECT_EQ (saveUserPreset (p), c.saves);

        const auto loaded = loadUserPresets();
        // A refused save must leave no file behind that would load.
        ASSERT_EQ (loaded.size(), c.saves ? 1u : 0u);
        if (c.saves)
        {
            EXPECT_EQ (loaded[0].name, p.name);
            EXPECT_EQ (loaded[0].pattern, p.pattern);
            expectSameSettings (loaded[0], p);
        }
        userPresetsFolder().deleteRecursively();
    }
}

TEST_F (UserPresets, FilesJuceCannotReadSafelyAreScreened)
{
    // As earlier builds wrote a name beyond U+FFFF: an escaped surrogate pair.
    write ("pair.json", R"({"name": "a \ud83d\ude00 \\ud83d", "pattern": "x"})");
    // Numbers JUCE's reader would overflow on take the field's default.
    write ("digits.json", R"({"name": "digits", "pattern": "x", "cycle": 99999999999999999999, "attack": -123456789012345678901.5, "mix": 1e99999999999, "release": 7})");

    const auto loaded = loadUserPresets();
    ASSERT_EQ (loaded.size(), 2u);
    // The escaped pair in the file reads back as one character beyond U+FFFF, while the doubled
    // backslash keeps the lone half as plain text.
    EXPECT_EQ (loaded[0].name, juce::String::fromUTF8 ("a \xF0\x9F\x98\x80 \\ud83d"));
    EXPECT_EQ (loaded[1].name, "digits");
    EXPECT_EQ (loaded[1].cycle, Preset{}.cycle);
    EXPECT_EQ (loaded[1].attack, Preset{}.attack);
    EXPECT_EQ (loaded[1].mix, Preset{}.mix);
    // release still reads 7, so refusing one number keeps the rest of the file.
    EXPECT_EQ (loaded[1].release, 7.0f);
}

TEST_F (UserPresets, NumbersAreScreenedAsJucesReaderReadsThem)
{
    // JUCE's reader skips white space after a '-' and gathers the next
    // character, whatever it is, and the digits after it in 64 bits; a '.',
    // 'e' or 'E' then hands the text from that character to its double
    // reader, which gathers the exponent in an int. Numbers it would
    // overflow on take the field's default; the rest read as it reads them.
    const auto withAttack = [] (const char* number)
    { return juce::String::fromUTF8 (R"({"pattern": "x", "attack": )") + juce::String::fromUTF8 (number) + R"(, "release": 7})"; };
    // A NaN attack marks a case whose whole file must be rejected, since no real expectation is
    // NaN.
    const auto refused = std::numeric_limits<float>::quiet_NaN();
    const auto byDefault = Preset{}.attack;

    // Where the digits after the sign overflow 64 bits the attack keeps its default and the file
    // still loads; the refused cases drop the file; the rest must read exactly as the reader reads
    // them, for example --2.5 giving 2.5 and -+2.5 giving -2.5.
    const struct
    {
        const char* name;
        juce::String text;
        float attack; // NaN: the file is not a preset
    } cases[] = {
        { "a point after the sign, then more digits than 64 bits hold", withAttack ("-.123456789012345678901"), byDefault },
        { "a plus sign after the sign", withAttack ("-+123456789012345678901"), byDefault },
        { "a second minus sign", withAttack ("--123456789012345678901"), byDefault },
        { "the same before a fraction", withAttack ("-+123456789012345678901.5"), byDefault },
        { "the same before an exponent", withAttack ("--123456789012345678901e1"), byDefault },
        { "white space between the signs", withAttack ("- \t\r\n-123456789012345678901"), byDefault },
        { "white space before the digits", withAttack ("-  123456789012345678901"), byDefault },
        { "a letter after the sign", withAttack ("-x123456789012345678901"), byDefault },
        { "an exponent behind a quote read as a digit", withAttack (R"(-", "mix": 1e4294967297)"), 14.0f },
        { "nesting behind a quote read as a digit", withAttack (R"(-", "n": [[[[[[[[[[1]]]]]]]]]])"), refused },
        { "a character beyond ASCII after the sign, which only the locale says is white space",
          withAttack ("-\xE3\x80\x80"
                      "5"),
          refused },
        { "the sign at the end of the text", R"({"pattern": "x", "attack": -)", refused },
        { "the sign and white space at the end of the text", "{\"pattern\": \"x\", \"attack\": - \n", refused },
        // what the reader takes without overflowing reads as before
        { "a plain negative number", withAttack ("-0.5"), -0.5f },
        { "a point after the sign", withAttack ("-.5e0"), -0.5f },
        { "two minus signs", withAttack ("--2.5"), 2.5f },
        { "a plus sign", withAttack ("-+2.5"), -2.5f },
        { "white space after the sign", withAttack ("- 3"), -3.0f },
        { "fifteen digits", withAttack ("-123456789012345"), -123456789012345.0f },
        { "an exponent of four digits", withAttack ("1e-0001"), 0.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case writes the same file name, replacing the previous case's file, so only one
        // file is loaded per case.
        write ("screened.json", c.text);
        const auto loaded = loadUserPresets();

        if (std::isnan (c.attack))
        {
            EXPECT_TRUE (loaded.empty());
            continue;
        }

        EXPECT_EQ (loaded.size(), 1u);
        // A size mismatch is reported non-fatally above, so the loop skips the case rather than
        // indexing past the end.
        if (loaded.size() != 1)
            continue;

        EXPECT_EQ (loaded[0].attack, c.attack);
        // mix stays at its default even where a case's text names it, and release stays 7, showing
        // the screen left the rest of the file as read.
        EXPECT_EQ (loaded[0].mix, Preset{}.mix);
        EXPECT_EQ (loaded[0].release, 7.0f);
    }
}
