// Hands arbitrary bytes to the program as its settings file. Whatever the
// settings check lets through, JUCE reads as the program does at start (every
// value, the device setup through its XML reader, the stored state from Base64)
// and again when it saves, without a crash, hang or sanitizer report; JUCE then
// writes back exactly the file it read, and a second check leaves it as it is.
#include "SettingsCheck.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Pelmor";
    options.filenameSuffix = ".settings";
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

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

    {
        juce::PropertiesFile settings (file, settingsOptions());

        if (! settings.isValidFile())
            fail ("JUCE cannot read what the check let through", file);

        for (const auto& key : settings.getAllProperties().getAllKeys())
            juce::ignoreUnused (settings.getValue (key));

        juce::ignoreUnused (settings.getXmlValue ("audioSetup"));
        juce::MemoryBlock state;
        juce::ignoreUnused (state.fromBase64Encoding (settings.getValue ("filterState")));

        // Saving hands every value to JUCE's XML reader once more.
        const auto copy = folder().getChildFile ("saved.settings");
        copy.deleteFile();
        {
            juce::PropertiesFile saved (copy, settingsOptions());
            saved.addAllPropertiesFrom (settings);

            if (! saved.save())
                std::abort();
        }

        juce::MemoryBlock savedBytes;
        copy.loadFileAsData (savedBytes);

        if (savedBytes != checked)
            fail ("JUCE writes back another file than the one it read", copy);
    }

    juce::MemoryBlock again;

    if (pelmor::standalone::settingsFileProblem (file).isNotEmpty() || ! file.loadFileAsData (again) || again != checked)
        fail ("a second check changes what the first one let through", file);

    return 0;
}
