// What a hostile file costs as a whole call: a plug-in state just under the size a
// restore accepts, through setStateInformation, restored or refused; and a settings
// file up to the size the program reads, timed to the values the program uses:
// settingsFileProblem and, when it accepts the file, the reading at start.
// Besides the time, the peak resident memory the call adds (the kernel's high-water
// mark, reset before the call), in MB and as a multiple of the input's size.
#include "JuceSettingsReading.h"
#include "PelmorProcessor.h"
#include "SettingsCheck.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace
{
constexpr size_t stateCap = 32 * 1024 * 1024;
constexpr size_t settingsCap = 64 * 1024 * 1024;
constexpr std::string_view marker = "\xEF\xB7\x90"; // U+FDD0, raw

// A field of /proc/self/status, in kB.
long statusKb (std::string_view field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.compare (0, field.size(), field) == 0 && line.size() > field.size() && line[field.size()] == ':')
            return std::stol (line.substr (field.size() + 1));
    return 0;
}

// Resets the high-water mark of the resident memory to what is resident now.
void resetPeak()
{
    if (auto* file = std::fopen ("/proc/self/clear_refs", "w"))
    {
        std::fputs ("5", file);
        std::fclose (file);
    }
}

// head, then as many units as fit with the tail in `total` bytes, then the tail.
std::string filled (std::string_view head, std::string_view unit, std::string_view tail, size_t total)
{
    std::string text;
    text.reserve (total);
    text.append (head);
    const auto count = (total - head.size() - tail.size()) / unit.size();
    for (size_t i = 0; i < count; ++i)
        text.append (unit);
    text.append (tail);
    return text;
}

// head, then attributes with names of their own as long as they fit, then the tail.
std::string distinctAttributes (std::string_view head, std::string_view tail, size_t total)
{
    std::string text (head);
    text.reserve (total);
    for (uint64_t i = 0;; ++i)
    {
        const auto attribute = " a" + std::to_string (i) + "=\"\"";
        if (text.size() + attribute.size() + tail.size() > total)
            break;
        text += attribute;
    }
    text.append (tail);
    return text;
}

juce::MemoryBlock stateBlock (const std::string& xml)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto count = juce::ByteOrder::swapIfBigEndian ((juce::uint32)xml.size());
    block.append (&count, 4);
    block.append (xml.data(), xml.size());
    block.append ("", 1);
    return block;
}

// Times `call` once an iteration and reports the peak memory it adds.
void measure (benchmark::State& state, double inputBytes, const std::function<void()>& call)
{
    long worstKb = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        resetPeak();
        const auto before = statusKb ("VmRSS");
        state.ResumeTiming();

        call();

        state.PauseTiming();
        worstKb = std::max (worstKb, statusKb ("VmHWM") - before);
        state.ResumeTiming();
    }

    const auto peakBytes = (double)worstKb * 1024.0;
    state.counters["input_MB"] = inputBytes / 1e6;
    state.counters["peak_MB"] = peakBytes / 1e6;
    state.counters["peak_per_input"] = peakBytes / inputBytes;
}

struct Case
{
    const char* name;
    std::function<std::string()> make;
};

// Plug-in states: the XML text of each, just under the cap.
const Case stateCases[] = {
    { "&#1; references in the pattern", []
      { return filled ("<STATE pattern=\"", "&#1;", "\"/>", stateCap); } },
    { "U+FDD0 in the pattern", []
      { return filled ("<STATE pattern=\"", marker, "\"/>", stateCap); } },
    { "U+FDD0 in CDATA", []
      { return filled ("<STATE pattern=\"x\"><![CDATA[", marker, "]]></STATE>", stateCap); } },
    { "surrogate references in the pattern", []
      { return filled ("<STATE pattern=\"", "&#55296;", "\"/>", stateCap); } },
    { "references above U+10FFFF in the pattern", []
      { return filled ("<STATE pattern=\"", "&#1114112;", "\"/>", stateCap); } },
    { "a pattern of one step and spaces", []
      { return filled ("<STATE pattern=\"x", " ", "\"/>", stateCap); } },
    { "a pattern of too many steps", []
      { return filled ("<STATE pattern=\"", "x ", "\"/>", stateCap); } },
    { "&amp; in the pattern", []
      { return filled ("<STATE pattern=\"", "&amp;", "\"/>", stateCap); } },
    { "attributes of distinct names", []
      { return distinctAttributes ("<STATE pattern=\"x\"", "/>", stateCap); } },
    { "CDATA sections by the million", []
      { return filled ("<STATE pattern=\"x\">", "<![CDATA[x]]>", "</STATE>", stateCap); } },
    { "parameters by the hundred thousand", []
      { return filled ("<STATE pattern=\"x\">", "<PARAM id=\"mix\" value=\"0.5\"/>", "</STATE>", stateCap); } },
};

constexpr std::string_view settingsHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"filterState\" val=\"";
constexpr std::string_view settingsTail = "\"/>\n</PROPERTIES>\n";

// An "audioSetup" value that is XML itself, holding `unit` as often as it can
// while the value JUCE would read stays within what that inner reading accepts.
std::string escapedInnerDocument (std::string_view escapedUnit, size_t unitBytes)
{
    constexpr std::string_view head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP deviceType=&quot;";
    constexpr std::string_view tail = "&quot;/&gt;\"/>\n</PROPERTIES>\n";
    const auto units = std::min ((settingsCap - head.size() - tail.size()) / escapedUnit.size(), (stateCap - 64) / unitBytes);
    std::string text (head);
    text.reserve (settingsCap);
    for (size_t i = 0; i < units; ++i)
        text.append (escapedUnit);
    return text.append (tail);
}

// Settings files: the whole file, just under the cap.
const Case settingsCases[] = {
    { "&#1; references in a value", []
      { return filled (settingsHead, "&#1;", settingsTail, settingsCap); } },
    { "U+FDD0 in a value", []
      { return filled (settingsHead, marker, settingsTail, settingsCap); } },
    { "U+FDD0 in CDATA", []
      { return filled ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"x\" val=\"\"><![CDATA[", marker, "]]></VALUE>\n</PROPERTIES>\n", settingsCap); } },
    { "a plain value", []
      { return filled (settingsHead, "A", settingsTail, settingsCap); } },
    { "surrogate references in a value", []
      { return filled (settingsHead, "&#55296;", settingsTail, settingsCap); } },
    { "an XML value of &#1; references", []
      { return escapedInnerDocument ("&amp;#1;", 4); } },
    { "an XML value of U+FDD0", []
      { return escapedInnerDocument (marker, 3); } },
    { "CDATA sections by the million", []
      { return filled ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"x\" val=\"\">", "<![CDATA[x]]>", "</VALUE>\n</PROPERTIES>\n", settingsCap); } },
    { "values by the hundred thousand", []
      { return filled ("<PROPERTIES>", "<VALUE name=\"x\" val=\"1\"/>", "</PROPERTIES>", settingsCap); } },
};

// Files as JUCE writes them, each holding one value the program hands on.
constexpr std::string_view maskHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                                      "  <VALUE name=\"audioSetup\">\r\n    <DEVICESETUP deviceType=\"ALSA\" audioDeviceInChans=\"";
constexpr std::string_view maskTail = "\"/>\r\n  </VALUE>\r\n</PROPERTIES>\r\n";
constexpr std::string_view pathHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                                      "  <VALUE name=\"lastStateFile\" val=\"/";
constexpr std::string_view pathTail = "x\"/>\r\n</PROPERTIES>\r\n";

// head, then `count` units (as many as fit the cap when no count is given), then tail.
std::string holding (std::string_view head, std::string_view unit, std::string_view tail, size_t count = settingsCap)
{
    return filled (head, unit, tail, std::min (settingsCap, head.size() + count * unit.size() + tail.size()));
}

// Settings files whose values reach JUCE's readers past the settings file's own:
// the device manager's channel masks (read digit by digit, each one shifting the
// whole number) and the path of the last state file (its "." segments taken out
// one at a time).
const Case programValueCases[] = {
    { "a channel mask of 2 MB", []
      { return holding (maskHead, "1", maskTail, 2'000'000); } },
    { "a channel mask to the cap", []
      { return holding (maskHead, "1", maskTail); } },
    // The largest file the program writes: the largest state a restore reads.
    { "a stored state at the restore's cap", []
      {
          constexpr size_t bytes = stateCap + 9; // JUCE's block around 32 MiB of XML
          return std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name=\"filterState\" val=\"")
                 + std::to_string (bytes) + "." + std::string ((bytes * 8 + 5) / 6, 'A') + "\"/>\r\n</PROPERTIES>\r\n";
      } },
    // Already some seconds; to the cap it would take days.
    { "a last state file of 400 kB of \"./\"", []
      { return holding (pathHead, "./", pathTail, 200'000); } },
};

void restoreState (benchmark::State& state, const Case& c)
{
    const auto block = stateBlock (c.make());
    PelmorProcessor processor;

    measure (state, (double)block.getSize(), [&]
             { processor.setStateInformation (block.getData(), (int)block.getSize()); });
    state.SetLabel (processor.changeCounter.load() > 0 ? "restored" : "refused");
}

// The time to the values the program uses: the check and, for a file it
// accepts, what JUCE and the program read from it at start.
void checkSettings (benchmark::State& state, const Case& c)
{
    const auto folder = juce::File::createTempFile ("statebench");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Pelmor.settings");
    {
        const auto text = c.make();
        file.replaceWithData (text.data(), text.size());
    }

    juce::String problem;
    measure (state, (double)file.getSize(), [&]
             {
                 problem = pelmor::standalone::settingsFileProblem (file);
                 if (problem.isEmpty())
                     benchmark::DoNotOptimize (pelmor::standalone::readAsProgramStarts (file)); });
    state.SetLabel (problem.isEmpty() ? "accepted" : "refused: " + problem.toStdString());
    folder.deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    // The processor needs JUCE's message thread: this one.
    juce::ScopedJuceInitialiser_GUI juce;

    for (const auto& c : stateCases)
        benchmark::RegisterBenchmark ((std::string ("setStateInformation/") + c.name).c_str(), [&c] (benchmark::State& s)
                                      { restoreState (s, c); })
            ->Unit (benchmark::kMillisecond)
            ->Iterations (3);

    const auto registerSettings = [] (const auto& cases)
    {
        for (const auto& c : cases)
            benchmark::RegisterBenchmark ((std::string ("settings/") + c.name).c_str(), [&c] (benchmark::State& s)
                                          { checkSettings (s, c); })
                ->Unit (benchmark::kMillisecond)
                ->Iterations (3);
    };
    registerSettings (settingsCases);
    registerSettings (programValueCases);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
