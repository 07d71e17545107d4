// Hands arbitrary bytes to the program as its settings file. Whatever the
// settings check lets through, JUCE and the program read as they do at start
// (every value; the device setup through JUCE's XML reader and on through the
// device manager's reading of it, channel masks and rate included; the window
// position; the stored state from Base64; the mute switch; the last state file)
// and JUCE again when it saves, without a crash, hang or sanitizer report; JUCE
// then writes back exactly the file it read, and a second check leaves it as it is.
#include "JuceSettingsReading.h"
#include "SettingsCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void fail (const char* what, const juce::File& file)
{
    std::fprintf (stderr, "%s:\n%s\n", what, file.loadFileAsString().toRawUTF8());
    std::abort();
}

// Never destroyed: it is removed at exit, after the statics are gone.
const juce::File& folder()
{
    static const auto* made = []
    {
        auto* f = new juce::File (juce::File::createTempFile ("settings-fuzz"));
        f->createDirectory();
        // A "~" in a stored path and the documents folder JUCE falls back on are
        // looked up in the home folder: this one, not the user's.
        setenv ("HOME", f->getFullPathName().toRawUTF8(), 1);
        std::atexit ([]
                     { folder().deleteRecursively(); });
        return f;
    }();
    return *made;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = folder().getChildFile ("Pelmor.settings");

    // JUCE's replaceWithData removes the file for no bytes; an empty file is a case of its own.
    if (! (size > 0 ? file.replaceWithData (data, size) : file.deleteFile() && file.create().wasOk()))
        std::abort();

    if (pelmor::standalone::settingsFileProblem (file).isNotEmpty())
        return 0;

    juce::MemoryBlock checked;
    file.loadFileAsData (checked);

    // Reading takes each value as far as the program does; saving hands every
    // value to JUCE's XML reader once more.
    const auto copy = folder().getChildFile ("saved.settings");
    const auto reading = pelmor::standalone::readAndSaveAsJuceDoes (file, copy);

    if (! reading.valid)
        fail ("JUCE cannot read what the check let through", file);

    if (! reading.saved)
        std::abort();

    juce::MemoryBlock savedBytes;
    copy.loadFileAsData (savedBytes);

    if (savedBytes != checked)
        fail ("JUCE writes back another file than the one it read", copy);

    juce::MemoryBlock again;

    if (pelmor::standalone::settingsFileProblem (file).isNotEmpty() || ! file.loadFileAsData (again) || again != checked)
        fail ("a second check changes what the first one let through", file);

    return 0;
}
