// Where the program's gate notes go: an output of its own when the platform can
// make one, else the default output chosen in the audio settings, else nowhere.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace pelmor::standalone
{
template <typename Output>
struct MidiRoute
{
    // Empty unless the program made its own output.
    std::unique_ptr<Output> ownOutput;
    // The name the top bar shows: the output that carries the notes, or empty.
    juce::String portName;
};

// createOwn is asked once for a new output and may return null (no ALSA sequencer,
// as in containers). Message thread.
template <typename CreateOwn>
auto chooseMidiRoute (CreateOwn&& createOwn, const juce::String& applicationName, const juce::String& defaultOutputName)
{
    using Output = typename std::invoke_result_t<CreateOwn>::element_type;

    MidiRoute<Output> route;
    route.ownOutput = std::forward<CreateOwn> (createOwn)();
    route.portName = route.ownOutput != nullptr ? applicationName : defaultOutputName;
    return route;
}
} // namespace pelmor::standalone
