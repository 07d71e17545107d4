// Lets the processor's tests run its timer tick by hand, as the message thread
// would, and read the evolution schedule; only tests include this.
#pragma once

#include "PelmorProcessor.h"

struct ProcessorTestAccess
{
    static void tick (PelmorProcessor& p) { p.timerCallback(); }
    static void scheduleEvolution (PelmorProcessor& p, int64_t lastCycle) { p.scheduleEvolution (lastCycle); }
    static void seedRandom (PelmorProcessor& p, juce::int64 seed) { p.random.setSeed (seed); }
    static int64_t pendingEvolveCycle (const PelmorProcessor& p) { return p.pendingEvolveCycle; }
    static juce::String pendingEvolvedPattern (const PelmorProcessor& p) { return p.pendingEvolvedPattern; }
};
