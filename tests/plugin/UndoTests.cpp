// Undo history, mutation and the timed evolution that follows the audio.
#include "ProcessorHarness.h"
#include "ProcessorTestAccess.h"

#include <Compile.h>
#include <Mutation.h>

#include <functional>
#include <memory>
#include <thread>

using namespace pelmortest;
using Access = ProcessorTestAccess;

namespace
{
// At 48 kHz this is half a second per cycle, and the model and the rig both split time at these
// boundaries, so cycle 4 runs from sample 96000 up to 120000.
constexpr juce::int64 samplesPerCycle = 24000; // one beat at 120 bpm and 48 kHz
// The gate stays open for half of each event's length: an event starting at phase 0 with length
// 0.25 gates phases 0 up to 0.125, so a note-off comes before the next event's note-on.
constexpr float gateLength = 0.5f;             // every event its own note
// The parameter takes a choice index, not a cycle count: in the tests below choice 1 evolves every
// cycle, 2 every second cycle and 3 every fourth.
constexpr float everyFourCycles = 3.0f;        // the "evolve" choice
// The text a fresh processor starts with, as AMelodicKindChangesNothing checks, so every rig and
// road begins from it.
constexpr const char* original = "x ~ x [x x]";

// Compiles with empty options; a failed compile adds a failure naming the text but does not end
// the test, and its pattern is returned anyway.
vessaro::Pattern compiled (const juce::String& text)
{
    auto result = vessaro::compile (text.toStdString(), {});
    EXPECT_TRUE (result.ok) << text;
    return result.pattern;
}

// The notes the gate sends from sample 0 up to `end` when `first` plays up to
// sample `switchAt` and `second` from there on.
std::vector<MidiNote> modelNotes (const vessaro::Pattern& first, const vessaro::Pattern& second,
                                  juce::int64 switchAt, juce::int64 end)
{
    std::vector<MidiNote> notes;
    vessaro::EventBuffer events (1024);
    // The buffer is refilled only when the pattern or the cycle changes, so each cycle is queried
    // once and again at the switch sample rather than at every sample.
    const vessaro::Pattern* queried = nullptr;
    juce::int64 queriedCycle = -1;
    bool open = false;

    for (juce::int64 s = 0; s < end; ++s)
    {
        // Picking the pattern per sample lets the switch fall in the middle of a cycle; the
        // address comparison below then forces a fresh query of the second pattern within that
        // cycle.
        const auto& pattern = s < switchAt ? first : second;
        const auto cycle = s / samplesPerCycle;
        if (&pattern != queried || cycle != queriedCycle)
        {
            events.clear();
            pattern.query (cycle, events);
            queried = &pattern;
            queriedCycle = cycle;
        }

        // For example, sample 30000 is in cycle 1 at phase 6000 / 24000 = 0.25.
        const auto phase = (double)(s % samplesPerCycle) / (double)samplesPerCycle;
        bool gate = false;
        for (size_t k = 0; k < events.count; ++k)
        {
            const auto& e = events.slots[k];
            // The gate is open while any event covers the phase; the 1e-9 slack counts an event
            // starting exactly at this phase and drops one ending exactly here, so rounding in
            // start and length cannot move an edge by a sample.
            gate = gate || (e.start <= phase + 1e-9 && phase < e.start + gateLength * e.length - 1e-9);
        }

        // Only edges become notes: pitch 60 at velocity 100 when the gate opens, velocity 0 when
        // it closes, at that sample; a gate still open at end gets no note-off.
        if (gate != open)
        {
            notes.push_back ({ gate ? noteOn : noteOff, 60, gate ? 100 : 0, s });
            open = gate;
        }
    }
    return notes;
}

// The range is half open: a note at from is kept, a note at to is not.
std::vector<MidiNote> notesBetween (const std::vector<MidiNote>& notes, juce::int64 from, juce::int64 to)
{
    std::vector<MidiNote> within;
    for (const auto& n : notes)
        if (n.sample >= from && n.sample < to)
            within.push_back (n);
    return within;
}

// Plays one pattern from sample 0 to the end of cycle 4 and keeps samples 96000 up to 120000, so a
// note-off left over from cycle 3 that falls in cycle 4 is part of the result.
std::vector<MidiNote> cycleFourOf (const juce::String& text)
{
    const auto pattern = compiled (text);
    return notesBetween (modelNotes (pattern, pattern, 0, 5 * samplesPerCycle), 4 * samplesPerCycle, 5 * samplesPerCycle);
}

// Takes the processor's saved state, swaps only the pattern attribute and packs it back, so the
// blob carries the current settings with a new text.
juce::MemoryBlock stateWithPattern (PelmorProcessor& p, const juce::String& text)
{
    auto xml = juce::parseXML (xmlOf (saveState (p)));
    xml->setAttribute ("pattern", text);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

// A gate at manual tempo with one-beat cycles and Evolve "Every 4", rendered in
// blocks that do not divide the cycle, the timer ticking after every block.
struct EvolvingRig : Rig
{
    EvolvingRig()
        : Rig (2, 512)
    {
        // This seed's first evolution begins with a rest, so the cycle at which
        // the audio switches shows in its notes.
        Access::seedRandom (processor, 9);
        useSimpleGate (original);
        // The same 0.5 that modelNotes uses, so the rendered notes can be compared with the model
        // directly.
        set (ParamIDs::length, gateLength);
        set (ParamIDs::evolve, everyFourCycles);
    }

    void renderAndTick()
    {
        // Ticking right after each block lets the timer see the cycle and phase the audio just
        // reported, which the schedule and commit checks read.
        render (1);
        Access::tick (processor);
    }

    // False when nothing was scheduled up to the end of cycle 4.
    bool renderUntilScheduled()
    {
        // The limit is the end of cycle 4, 120000 samples; with Evolve every 4 the schedule for
        // cycle 4 should appear during cycle 3, well before it.
        while (rendered < 5 * samplesPerCycle)
        {
            renderAndTick();
            if (Access::pendingEvolveCycle (processor) >= 0)
                return true;
        }
        return false;
    }

    void renderUntil (juce::int64 sample)
    {
        // Stops only at block ends, so it can pass sample by up to one block.
        while (rendered < sample)
            renderAndTick();
    }
};
} // namespace

TEST (Undo, KeepsTheNewest64ReplacedTexts)
{
    PelmorProcessor p;
    Access::seedRandom (p, 1);
    std::vector<juce::String> replaced;
    // Up to 1000 attempts allow for mutations that return false without changing anything, while
    // stopping the loop if they keep failing.
    for (int attempt = 0; replaced.size() < 65 && attempt < 1000; ++attempt)
    {
        const auto before = p.getPatternText();
        if (p.mutate (vessaro::surpriseMe))
            replaced.push_back (before);
    }

    ASSERT_EQ (replaced.size(), 65u);
    // Dropping replaced[0] checks both the cap of 64 and that the oldest text is the one
    // discarded, with the history kept oldest first.
    EXPECT_EQ (p.undoHistory, std::vector<juce::String> (replaced.begin() + 1, replaced.end()));
}

TEST (Undo, GoesBackNewestFirstAndRaisesTheCounter)
{
    PelmorProcessor p;
    p.pushUndo ("x*2");
    p.pushUndo ("x [");

    // Each row is the state after one undo: the newest entry comes back first even though it fails
    // to compile and sets an error, and the third undo on an empty history leaves text, counter
    // and error as they were.
    const struct
    {
        const char* text;
        int counter;
        size_t left;
        bool compiles;
    } steps[] = {
        { "x [", 1, 1, false },
        { "x*2", 2, 0, true },
        { "x*2", 2, 0, true }, // an empty history: nothing happens
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.text);
        p.undo();
        EXPECT_EQ (p.getPatternText(), step.text);
        EXPECT_EQ (p.changeCounter.load(), step.counter);
        EXPECT_EQ (p.undoHistory.size(), step.left);
        EXPECT_EQ (p.parseErrorMessage.isEmpty(), step.compiles);
    }
}

TEST (Undo, APresetThatChangesThePatternCanBeTakenBack)
{
    PelmorProcessor p;
    p.setPatternText ("x*3");
    Preset preset;
    preset.pattern = "x(3,8)";

    // The preset's pattern differs from the current text, so the replaced text is recorded;
    // changeCounter staying 0 shows applying a preset does not raise it.
    p.applyPreset (preset);
    EXPECT_EQ (p.undoHistory, std::vector<juce::String>{ "x*3" });
    p.applyPreset (preset); // the same pattern again: nothing to take back
    EXPECT_EQ (p.undoHistory.size(), 1u);
    EXPECT_EQ (p.changeCounter.load(), 0);

    p.undo();
    EXPECT_EQ (p.getPatternText(), "x*3");
}

TEST (Mutation, ARhythmicKindIsRecordedAndUndone)
{
    // Every kind from surpriseMe to shuffle in the enum's order is tried; up to 20 attempts retry
    // while mutate returns false.
    for (int kind = vessaro::surpriseMe; kind <= vessaro::shuffle; ++kind)
    {
        SCOPED_TRACE (vessaro::mutationName (kind));
        PelmorProcessor p;
        Access::seedRandom (p, 11);
        const auto before = p.getPatternText();

        bool changed = false;
        for (int attempt = 0; attempt < 20 && ! changed; ++attempt)
            changed = p.mutate (kind);

        ASSERT_TRUE (changed);
        EXPECT_NE (p.getPatternText(), before);
        EXPECT_TRUE (p.parseErrorMessage.isEmpty()) << p.getPatternText();
        EXPECT_EQ (p.undoHistory, std::vector<juce::String>{ before });
        // A mutation raises the counter once and undo raises it again, hence 1 and then 2.
        EXPECT_EQ (p.changeCounter.load(), 1);

        p.undo();
        EXPECT_EQ (p.getPatternText(), before);
        EXPECT_TRUE (p.undoHistory.empty());
        EXPECT_EQ (p.changeCounter.load(), 2);
    }
}

TEST (Mutation, AMelodicKindChangesNothing)
{
    PelmorProcessor p;
    const auto before = p.currentPattern;
    // Each kind from transpose to harmonise must be refused; afterwards the same pattern object is
    // in place and no history or counter change is recorded.
    for (int kind = vessaro::transpose; kind <= vessaro::harmonise; ++kind)
        EXPECT_FALSE (p.mutate (kind)) << vessaro::mutationName (kind);

    EXPECT_EQ (p.getPatternText(), original);
    EXPECT_EQ (p.currentPattern, before);
    EXPECT_TRUE (p.undoHistory.empty());
    EXPECT_EQ (p.changeCounter.load(), 0);
}

TEST (Evolve, CountsTheCyclesUntilTheNextEvolvedOne)
{
    const struct
    {
        float evolve;
        int64_t lastCycle;
        int64_t expected;
    } cases[] = {
        { 0.0f, 5, -1 }, // Off
        { 3.0f, 0, 3 },
        { 3.0f, 2, 1 },
        { 3.0f, 3, 0 },
        { 3.0f, 5, 2 },
        { 3.0f, -1, 0 },
        { 3.0f, -6, 1 },
        { 1.0f, 7, 0 },
        { 5.0f, 0, 15 },
    };

    // The expected value is how many whole cycles lie between lastCycle and the next multiple of
    // the period after it: every 4 from cycle 5 gives 8, leaving 6 and 7, so 2; from -6 the next
    // is -4, so 1; choice 5 from cycle 0 gives 15, a period of 16.
    PelmorProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "evolve " << c.evolve << ", cycle " << c.lastCycle);
        p.setParameterValue (ParamIDs::evolve, c.evolve);
        p.engine.lastCycleIndex.store (c.lastCycle);
        EXPECT_EQ (p.cyclesUntilEvolve(), c.expected);
    }
}

TEST (Evolve, ScheduleReadsTheChoiceOnceAndSwitchedOffSchedulesNothing)
{
    // A host thread's restore may switch evolution off between the tick's check and
    // the schedule: the schedule must find it off, not divide by its zero cycles.
    EvolvingRig rig;
    auto& p = rig.processor;
    ASSERT_TRUE (rig.renderUntilScheduled());
    ASSERT_EQ (Access::pendingEvolveCycle (p), 4);
    p.setParameterValue (ParamIDs::evolve, 0.0f);

    // Passing a cycle other than 4 shows the call left the pending cycle untouched, not just
    // rewrote it with the same value.
    Access::scheduleEvolution (p, 7); // a cycle other than the scheduled one's
    EXPECT_EQ (Access::pendingEvolveCycle (p), 4);
    EXPECT_EQ (p.getPatternText(), original);
}

TEST (Evolve, PreparesInTheLastFifthSwitchesAtTheCycleAndCommitsOnTheNextTick)
{
    EvolvingRig rig;
    auto& p = rig.processor;

    ASSERT_TRUE (rig.renderUntilScheduled());
    EXPECT_EQ (Access::pendingEvolveCycle (p), 4);
    EXPECT_EQ (p.engine.lastCycleIndex.load(), 3);
    // The schedule is made only once the phase reaches 0.8, the last fifth of cycle 3.
    EXPECT_GE (p.engine.lastPhase.load(), 0.8);

    const auto evolved = Access::pendingEvolvedPattern (p);
    EXPECT_NE (evolved, original);
    EXPECT_EQ (p.getPatternText(), original);

    // Only a race can leave an error standing here; the commit's compile clears it.
    p.parseErrorMessage = "stale";
    p.parseErrorPosition = 1;

    // The ticks before the audio reports cycle 4 commit nothing.
    for (;;)
    {
        // Rendering before the check and ticking only while the audio still reports cycle 3 makes
        // the tick after the loop the first one after the audio entered cycle 4.
        rig.render (1);
        if (p.engine.lastCycleIndex.load() >= 4)
            break;
        Access::tick (p);
        ASSERT_EQ (p.getPatternText(), original);
        ASSERT_EQ (p.changeCounter.load(), 0);
    }

    Access::tick (p);
    EXPECT_EQ (p.getPatternText(), evolved);
    EXPECT_EQ (p.undoHistory, std::vector<juce::String>{ original });
    EXPECT_EQ (p.changeCounter.load(), 1);
    EXPECT_EQ (Access::pendingEvolveCycle (p), -1);
    EXPECT_TRUE (p.parseErrorMessage.isEmpty());
    EXPECT_EQ (p.parseErrorPosition, -1);
    ASSERT_NE (p.currentPattern, nullptr);
    // The committed pattern is compared by its output with a fresh compile of the evolved text.
    EXPECT_TRUE (vessaro::samePatternOutput (*p.currentPattern, compiled (evolved), 8));

    rig.renderUntil (5 * samplesPerCycle);
    // The next evolution is due at cycle 8, so nothing more commits before the end of cycle 4.
    EXPECT_EQ (p.changeCounter.load(), 1);

    // The audio took the evolved pattern at the first sample of cycle 4, not a block later.
    const auto before = compiled (original);
    const auto after = compiled (evolved);
    const auto expected = modelNotes (before, after, 4 * samplesPerCycle, 5 * samplesPerCycle);
    // A switch half a block later must give other notes, or the next check could not tell a switch
    // at the cycle from a late one.
    ASSERT_NE (expected, modelNotes (before, after, 4 * samplesPerCycle + 256, 5 * samplesPerCycle))
        << "the seed's evolution must change the start of cycle 4 for this test to see the switch";
    EXPECT_EQ (notesBetween (rig.notes, 0, 5 * samplesPerCycle), expected);
}

TEST (Evolve, EveryNthCycleEvolvesWhileTheGateRuns)
{
    const struct
    {
        const char* name;
        float evolve;
        bool bypass;
        std::vector<int64_t> cycles;
    } cases[] = {
        { "Off", 0.0f, false, {} },
        { "Every cycle", 1.0f, false, { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "Every 2", 2.0f, false, { 2, 4, 6, 8 } },
        { "Every 4", 3.0f, false, { 4, 8 } },
        { "Every cycle, bypassed", 1.0f, true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EvolvingRig rig;
        auto& p = rig.processor;
        rig.set (ParamIDs::evolve, c.evolve);
        rig.set (ParamIDs::bypass, c.bypass ? 1.0f : 0.0f);

        std::vector<int64_t> scheduled, committed;
        // The 2048 samples past the start of cycle 8 leave room for the tick that commits cycle
        // 8's evolution.
        while (rig.rendered < 8 * samplesPerCycle + 2048)
        {
            const auto wasScheduled = Access::pendingEvolveCycle (p);
            const auto counter = p.changeCounter.load();
            rig.renderAndTick();
            const auto cycle = p.engine.lastCycleIndex.load();

            // A newly pending cycle must be one ahead of the cycle the audio reports and appear in
            // that cycle's last fifth.
            if (const auto now = Access::pendingEvolveCycle (p); now >= 0 && now != wasScheduled)
            {
                scheduled.push_back (now);
                EXPECT_EQ (cycle, now - 1);
                EXPECT_GE (p.engine.lastPhase.load(), 0.8);
            }
            // A change of the counter is a commit, and it must land in the cycle that was pending
            // before this block.
            if (p.changeCounter.load() != counter)
            {
                committed.push_back (cycle);
                EXPECT_EQ (cycle, wasScheduled);
            }
        }

        EXPECT_EQ (scheduled, c.cycles);
        EXPECT_EQ (committed, c.cycles);
        EXPECT_EQ (p.undoHistory.size(), c.cycles.size());
    }
}

TEST (Evolve, EveryOtherRoadToThePatternWithdrawsAScheduledEvolution)
{
    Preset preset;
    preset.pattern = "x ~ x*3";
    preset.attack = 0.1f;
    preset.release = 1.0f;
    preset.length = gateLength;
    preset.cycle = 0;

    // Each road is taken in the last fifth of cycle 3, once an evolution of the
    // old text waits for cycle 4. The following ticks may well evolve the road's
    // own text for cycle 4; what must never happen is the old evolution being
    // played or committed over the road's text.
    const struct
    {
        const char* name;
        std::function<void (PelmorProcessor&)> take;
        bool withdrawnAtOnce; // else by the next tick
        const char* playing;  // what cycle 4 plays; null: the text committed by then
    } roads[] = {
        { "typing", [] (PelmorProcessor& p)
          { p.setPatternText ("x*3"); },
          true, nullptr },
        { "typing a text that fails", [] (PelmorProcessor& p)
          { p.setPatternText ("x ["); },
          true, original },
        { "a preset", [&] (PelmorProcessor& p)
          { p.applyPreset (preset); },
          true, nullptr },
        { "a mutation", [] (PelmorProcessor& p)
          {
              // A fill may return false without changing the text, so it is tried up to 20 times.
              for (int attempt = 0; attempt < 20; ++attempt)
                  if (p.mutate (vessaro::fill))
                      return;
              ADD_FAILURE() << "no mutation";
          },
          true, nullptr },
        { "undo", [] (PelmorProcessor& p)
          {
              // Pushing a text first gives undo something to restore, so this road really changes
              // the pattern.
              p.pushUndo ("~ x x");
              p.undo();
          },
          true, nullptr },
        { "a restore", [] (PelmorProcessor& p)
          {
              const auto blob = stateWithPattern (p, "x x ~");
              p.setStateInformation (blob.getData(), (int)blob.getSize());
          },
          true, nullptr },
        { "a restore from a host thread", [] (PelmorProcessor& p)
          {
              const auto blob = stateWithPattern (p, "x x ~");
              // Joining at once makes the restore finish before the test goes on; only the next
              // tick withdraws the schedule on this road.
              std::thread host ([&]
                                { p.setStateInformation (blob.getData(), (int)blob.getSize()); });
              host.join();
          },
          false, nullptr },
        { "Evolve off", [] (PelmorProcessor& p)
          { p.setParameterValue (ParamIDs::evolve, 0.0f); },
          false, original },
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        EvolvingRig rig;
        auto& p = rig.processor;
        ASSERT_TRUE (rig.renderUntilScheduled());
        ASSERT_EQ (Access::pendingEvolveCycle (p), 4);
        const auto oldEvolution = Access::pendingEvolvedPattern (p);

        road.take (p);
        if (road.withdrawnAtOnce)
        {
            EXPECT_EQ (Access::pendingEvolveCycle (p), -1);
        }
        // The text and history right after the road are the baseline; if a later tick evolves the
        // road's text, that text joins the history once.
        const auto text = p.getPatternText();
        auto history = p.undoHistory;

        rig.renderUntil (5 * samplesPerCycle);

        const auto committed = p.getPatternText();
        EXPECT_NE (committed, oldEvolution);
        if (committed != text)
            history.push_back (text); // the road's text evolved in turn
        EXPECT_EQ (p.undoHistory, history);
        // Cycle 4 must play the text committed by then, or the original where the road left no new
        // compiled text, so the withdrawn evolution never reached the audio.
        EXPECT_EQ (notesBetween (rig.notes, 4 * samplesPerCycle, 5 * samplesPerCycle),
                   cycleFourOf (road.playing != nullptr ? juce::String (road.playing) : committed));
    }
}

TEST (Evolve, TheTimerFreesWhatTheAudioThreadReplaced)
{
    Rig rig;
    rig.processor.setPatternText ("x*5");
    // A weak_ptr does not keep the old root alive, so it shows when its last owner lets go: still
    // alive after the audio swapped patterns, gone after one tick.
    const std::weak_ptr<const vessaro::Node> replaced = rig.processor.currentPattern->root;
    rig.render (1);
    rig.processor.setPatternText ("x*6");
    rig.render (1); // the engine takes "x*6" and retires "x*5"
    EXPECT_FALSE (replaced.expired());

    Access::tick (rig.processor);
    EXPECT_TRUE (replaced.expired());
}
