// The state blob: round trips, what is ignored, and restores from other threads.
#include "ProcessorHarness.h"

#include <thread>

using namespace pelmortest;

// The default blob has a STATE root carrying the pattern attribute, followed by PARAM children.
// Every parameter is then compared exactly after a restore into a fresh processor.
TEST (State, RoundTripsEveryParameterAndThePattern)
{
    PelmorProcessor first;
    const auto defaults = saveState (first);
    EXPECT_TRUE (xmlOf (defaults).startsWith ("<STATE pattern=\"x ~ x [x x]\"><PARAM id="));

    first.setParameterValue ("attack", 37.5f);
    first.setParameterValue ("stereo", -0.25f);
    first.setParameterValue ("cycle", 4.0f);
    first.setParameterValue ("midiout", 1.0f);
    first.setParameterValue ("tempo", 97.5f);
    first.setPatternText ("x(3,8) ~");
    const auto saved = saveState (first);

    PelmorProcessor second;
    second.setStateInformation (saved.getData(), (int)saved.getSize());

    EXPECT_EQ (second.getPatternText(), "x(3,8) ~");
    for (auto* param : first.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
        SCOPED_TRACE (id);
        EXPECT_EQ (second.parameters.getRawParameterValue (id)->load(), first.parameters.getRawParameterValue (id)->load());
    }

    // Save, restore, save gives the same bytes.
    EXPECT_EQ (saveState (second), saved);
}

// Each blob fails in a different way: a header tag other than the one copyXmlToBinary writes, a
// byte count of zero, a header with no body, a body that is not XML, the wrong root, or XML with
// no header.
TEST (State, IgnoresBlobsThatAreNotOurState)
{
    juce::MemoryBlock badMagic ("VC1!\x05\0\0\0<a/>", 13);
    juce::MemoryBlock zeroCount ("VC2!\0\0\0\0<STATE/>", 16);
    juce::MemoryBlock eightBytes ("VC2!\x08\0\0\0", 8);
    juce::MemoryBlock notXml ("VC2!\x09\0\0\0not xml!!", 17);

    const struct
    {
        const char* name;
        juce::MemoryBlock blob;
    } cases[] = {
        { "wrong magic", badMagic },
        { "zero byte count", zeroCount },
        { "header only", eightBytes },
        { "not XML", notXml },
        { "another root", blobFromXml ("<OTHERSTATE pattern=\"x*16\"><PARAM id=\"mix\" value=\"0.2\"/></OTHERSTATE>") },
        { "plain text", juce::MemoryBlock ("<STATE pattern=\"x*16\"/>", 23) },
    };

    PelmorProcessor p;
    p.setPatternText ("x ~ x");
    const auto before = saveState (p);
    const auto pattern = p.currentPattern;

    // No data at all, as a reset from the standalone program sends it.
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (nullptr, 100);
    p.setStateInformation (before.getData(), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p.setStateInformation (c.blob.getData(), (int)c.blob.getSize());
        EXPECT_EQ (saveState (p), before);
        EXPECT_EQ (p.currentPattern, pattern);
        // No rejected blob may raise the counter an open editor watches.
        EXPECT_EQ (p.changeCounter.load(), 0);
    }
}

// The root name is matched without regard to case, and a save always writes it back as STATE.
TEST (State, AcceptsALowerCaseRootAndSavesItAsSTATE)
{
    PelmorProcessor p;
    const auto blob = blobFromXml ("<state pattern=\"x*4\"><PARAM id=\"mix\" value=\"0.25\"/></state>");
    p.setStateInformation (blob.getData(), (int)blob.getSize());

    EXPECT_EQ (p.getPatternText(), "x*4");
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("mix")->load(), 0.25f);
    EXPECT_TRUE (xmlOf (saveState (p)).startsWith ("<STATE pattern=\"x*4\">"));
}

// The header claims 1000 bytes but only 22 follow; the restore still reads the pattern, so the
// read stops at the end of the blob.
TEST (State, ReadsOnlyTheBytesThatAreThere)
{
    const juce::String xml = "<STATE pattern=\"x x\"/>";
    juce::MemoryBlock blob;
    blob.append ("VC2!", 4);
    const juce::uint32 overstated = 1000;
    blob.append (&overstated, 4);
    blob.append (xml.toRawUTF8(), xml.getNumBytesAsUTF8());

    PelmorProcessor p;
    p.setStateInformation (blob.getData(), (int)blob.getSize());
    EXPECT_EQ (p.getPatternText(), "x x");
}

// The failing text is kept, shown and saved, but the pattern that was playing stays the one that
// plays.
TEST (State, RestoringAFailingPatternKeepsTheLastOnePlaying)
{
    PelmorProcessor p;
    const auto playing = p.currentPattern;
    const auto blob = blobFromXml ("<STATE pattern=\"x [x ramp\"/>");
    p.setStateInformation (blob.getData(), (int)blob.getSize());

    EXPECT_FALSE (p.parseErrorMessage.isEmpty());
    EXPECT_EQ (p.currentPattern, playing);
    EXPECT_EQ (p.getPatternText(), "x [x ramp");
    EXPECT_TRUE (xmlOf (saveState (p)).startsWith ("<STATE pattern=\"x [x ramp\">"));

    // A state without a pattern holds the empty text, which compiles as such.
    const auto none = blobFromXml ("<STATE/>");
    p.setStateInformation (none.getData(), (int)none.getSize());
    EXPECT_EQ (p.getPatternText(), "");
    EXPECT_TRUE (p.parseErrorMessage.isEmpty());
    EXPECT_TRUE (p.currentPattern->isEmpty());
}

// Every restore raises the counter by one, even when the same blob is restored twice.
TEST (State, ARestoreRaisesTheChangeCounterForAnOpenEditor)
{
    PelmorProcessor p;
    const auto blob = blobFromXml ("<STATE pattern=\"x*4\"/>");
    p.setStateInformation (blob.getData(), (int)blob.getSize());
    EXPECT_EQ (p.changeCounter.load(), 1);
    p.setStateInformation (blob.getData(), (int)blob.getSize());
    EXPECT_EQ (p.changeCounter.load(), 2);
}

// The state comes from the rig itself with only the pattern replaced, so the gate settings from
// useSimpleGate survive the restore.
TEST (State, ARestoreFromAHostThreadPlaysAtOnceAndShowsOnTheMessageThread)
{
    Rig rig;
    rig.useSimpleGate ("x ~");
    const auto before = rig.processor.currentPattern;
    auto xml = juce::parseXML (xmlOf (saveState (rig.processor)));
    xml->setAttribute ("pattern", "~ x");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    std::thread host ([&]
                      { rig.processor.setStateInformation (blob.getData(), (int)blob.getSize()); });
    host.join();

    // The gate plays the restored pattern from the next block on...
    rig.render (30);
    // 30 blocks cover 14400 samples, one beat being 24000; "~ x" opens once, at sample 12000.
    EXPECT_EQ (rig.notes, (std::vector<MidiNote>{ { noteOn, 60, 100, 12000 } }));
    EXPECT_EQ (rig.processor.getPatternText(), "~ x");

    // ...while what the editor reads changes only on the message thread.
    EXPECT_EQ (rig.processor.currentPattern, before);
    EXPECT_EQ (rig.processor.changeCounter.load(), 0);

    runMessageLoop (200);

    EXPECT_NE (rig.processor.currentPattern, before);
    EXPECT_TRUE (rig.processor.parseErrorMessage.isEmpty());
    EXPECT_EQ (rig.processor.changeCounter.load(), 1);
}

// A failing restore is queued from a host thread, then a working one is applied on the message
// thread; when the timer later runs, the older restore must not replace the newer one.
TEST (State, ARestoreOnTheMessageThreadOutdatesOneStillWaitingFromAHostThread)
{
    PelmorProcessor p;
    const auto failing = blobFromXml ("<STATE pattern=\"x [x\"/>");
    const auto working = blobFromXml ("<STATE pattern=\"x*4\"/>");

    std::thread host ([&]
                      { p.setStateInformation (failing.getData(), (int)failing.getSize()); });
    host.join();
    p.setStateInformation (working.getData(), (int)working.getSize());
    const auto shown = p.currentPattern;

    // The older restore must not be shown over the newer one once the timer runs.
    runMessageLoop (100);
    EXPECT_EQ (p.getPatternText(), "x*4");
    EXPECT_TRUE (p.parseErrorMessage.isEmpty()) << p.parseErrorMessage;
    EXPECT_EQ (p.parseErrorPosition, -1);
    EXPECT_EQ (p.currentPattern, shown);
}
