// Hands arbitrary bytes to the processor as a saved state, as a host or a
// broken project could: no crash, hang or sanitizer report, and whatever the
// processor then saves restores into another processor and saves back to the
// same bytes.
#include "PelmorProcessor.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The fuzzing thread becomes the message thread, as a host's usually is.
    // Never shut down: JUCE's shutdown at exit would run after statics it
    // relies on are gone.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > INT_MAX)
        return 0;

    // Built once: a processor per input would spend the run constructing.
    static auto& restored = *new PelmorProcessor();
    static auto& again = *new PelmorProcessor();

    restored.setStateInformation (data, (int)size);
    juce::MemoryBlock first;
    restored.getStateInformation (first);

    again.setStateInformation (first.getData(), (int)first.getSize());
    juce::MemoryBlock second;
    again.getStateInformation (second);

    if (first != second)
    {
        // Past the binary header, the XML text.
        std::fprintf (stderr, "save, restore, save differs:\n%s\n%s\n",
                      static_cast<const char*> (first.getData()) + 8, static_cast<const char*> (second.getData()) + 8);
        std::abort();
    }

    return 0;
}
