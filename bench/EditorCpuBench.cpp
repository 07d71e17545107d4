// What the editor costs the process while it is open, as % of one core: the process's CPU
// time over a window of wall time, less the thread that stands in for the audio device.
// One case a run, on the X display that bench/editor-cpu.sh starts for it:
//   idle       the editor in a window of its own, shown, nothing on it changing
//   minimised  the same window, minimised
//   hidden     the editor in a host's top-level window, which the host has unmapped
//   playing    shown, the processor fed a tone in real time at 120 bpm
// Usage: editor_cpu_bench idle|minimised|hidden|playing [seconds]
#include "EditorOnDesktop.h"
#include "HostWindow.h"
#include "PelmorProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double cpuSeconds (int who)
{
    rusage usage{};
    getrusage (who, &usage);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6
           + (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6;
}

// Blocks of a 110 Hz tone into the processor at the pace of a 48 kHz device; its own CPU
// time is published after every block, so the measurement can leave it out.
class AudioFeed : public juce::Thread
{
public:
    explicit AudioFeed (PelmorProcessor& p) : juce::Thread ("audio feed"), processor (p) {}
    ~AudioFeed() override { stopThread (2000); }

    std::atomic<double> cpu{ 0.0 };

private:
    void run() override
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        double phase = 0.0;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto v = 0.5f * (float)std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * 110.0 / sampleRate;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            midi.clear();
            processor.processBlock (buffer, midi);
            cpu.store (cpuSeconds (RUSAGE_THREAD));

            next += 1000.0 * blockSize / sampleRate;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0.0)
                juce::Thread::sleep ((int)wait);
        }
    }

    PelmorProcessor& processor;
};
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const int seconds = argc > 2 ? std::atoi (argv[2]) : 20;
    if ((mode != "idle" && mode != "minimised" && mode != "hidden" && mode != "playing") || seconds <= 0)
    {
        std::fprintf (stderr, "usage: %s idle|minimised|hidden|playing [seconds]\n", argv[0]);
        return 2;
    }

    // The processor reads the user's presets: a fresh folder keeps the real ones out of it.
    const auto home = juce::File::createTempFile ("pelmor-bench-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;

        PelmorProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.setParameterValue (ParamIDs::sync, 1.0f); // Manual
        processor.setParameterValue (ParamIDs::tempo, 120.0f);
        processor.setPatternText ("x ~ x [x x]");

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Component content;
        std::unique_ptr<pelmortest::HostWindow> host;
        if (mode == "hidden")
        {
            host = std::make_unique<pelmortest::HostWindow> (60, 60, editor->getWidth(), editor->getHeight(), "Host");
            pelmortest::showInHost (content, *editor, *host);
        }
        else
        {
            pelmortest::showInOwnWindow (*editor);
        }

        AudioFeed feed (processor);
        if (mode == "playing")
            feed.startThread (juce::Thread::Priority::high);

        double startCpu = 0.0, startFeed = 0.0, startWall = 0.0;
        // Shown for a while first, then minimised or hidden, then measured.
        juce::Timer::callAfterDelay (1500, [&]
                                     {
                                         if (mode == "minimised" && editor->getPeer() != nullptr)
                                             editor->getPeer()->setMinimised (true);
                                         if (mode == "hidden")
                                             host->setMapped (false); });
        juce::Timer::callAfterDelay (3000, [&]
                                     {
                                         startCpu = cpuSeconds (RUSAGE_SELF);
                                         startFeed = feed.cpu.load();
                                         startWall = juce::Time::getMillisecondCounterHiRes(); });
        juce::Timer::callAfterDelay (3000 + seconds * 1000, [&]
                                     {
                                         const auto cpu = cpuSeconds (RUSAGE_SELF) - startCpu - (feed.cpu.load() - startFeed);
                                         const auto wall = (juce::Time::getMillisecondCounterHiRes() - startWall) / 1000.0;
                                         std::printf ("%-10s %6.2f %% of a core (%d s)\n", mode.c_str(), 100.0 * cpu / wall, seconds);
                                         std::fflush (stdout);
                                         juce::MessageManager::getInstance()->stopDispatchLoop(); });
        juce::MessageManager::getInstance()->runDispatchLoop();

        feed.stopThread (2000);
        if (host != nullptr)
            content.removeFromDesktop();
        editor.reset();
        host.reset();
    }

    home.deleteRecursively();
    return 0;
}
