// A helper of the end-to-end script: reads and writes the processor's state blob
// as JUCE does, so that the script checks what the program really stored.
//   settings-pattern FILE   the pattern in a settings file's "filterState"
//   settings-value FILE KEY the value of KEY in a settings file, as JUCE reads it
//   state-pattern FILE      the pattern in a saved state file
//   write-state FILE TEXT   a state file holding only the pattern TEXT
//   write-deep-state FILE   a state file whose XML nests far too deep
//   write-settings FILE KEY VALUE...   a settings file of these values, as the
//                           program writes it ("audioSetup" as its element)
//   check-settings FILE     whether the program's settings check reads the file;
//                           if not, why not
#include "SettingsCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
int printPattern (const juce::MemoryBlock& blob)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());

    if (xml == nullptr || ! xml->hasAttribute ("pattern"))
        return 1;

    std::cout << xml->getStringAttribute ("pattern") << std::endl;
    return 0;
}

int writeBlob (const juce::File& file, const juce::String& xmlText)
{
    // The wrapper JUCE puts around XML state ("VC2!", the text's size, the text),
    // written by hand: JUCE's writer would recurse through the deep case.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int)xmlText.getNumBytesAsUTF8() + 1);
    out << xmlText;
    out.writeByte (0);
    return file.replaceWithData (out.getData(), out.getDataSize()) ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String command = argc > 1 ? argv[1] : "";
    const juce::File file = argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) : juce::File();

    if (command == "settings-pattern" && argc == 3)
    {
        juce::PropertiesFile settings (file, {});
        juce::MemoryBlock blob;

        if (! blob.fromBase64Encoding (settings.getValue ("filterState")))
            return 1;

        return printPattern (blob);
    }

    if (command == "settings-value" && argc == 4)
    {
        juce::PropertiesFile settings (file, {});
        const auto key = juce::String::fromUTF8 (argv[3]);

        if (! settings.containsKey (key))
            return 1;

        std::cout << settings.getValue (key) << std::endl;
        return 0;
    }

    if (command == "state-pattern" && argc == 3)
    {
        juce::MemoryBlock blob;
        return file.loadFileAsData (blob) ? printPattern (blob) : 1;
    }

    if (command == "write-state" && argc == 4)
    {
        juce::XmlElement state ("STATE");
        state.setAttribute ("pattern", juce::String::fromUTF8 (argv[3]));
        return writeBlob (file, state.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    }

    if (command == "write-deep-state" && argc == 3)
        return writeBlob (file, "<STATE pattern=\"x x\">" + juce::String::repeatedString ("<a>", 200000)
                                    + juce::String::repeatedString ("</a>", 200000) + "</STATE>");

    if (command == "write-settings" && argc >= 5 && argc % 2 == 1)
    {
        file.deleteFile();
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (file, options);

        for (int i = 3; i + 1 < argc; i += 2)
            settings.setValue (juce::String::fromUTF8 (argv[i]), juce::String::fromUTF8 (argv[i + 1]));

        return settings.save() ? 0 : 1;
    }

    if (command == "check-settings" && argc == 3)
    {
        // No file is no answer: after a run the program has always written one.
        const auto problem = file.existsAsFile() ? pelmor::standalone::settingsFileProblem (file) : "no settings file";

        if (problem.isNotEmpty())
            std::cerr << "settings file '" << file.getFullPathName() << "' is not read: " << problem << std::endl;

        return problem.isEmpty() ? 0 : 1;
    }

    std::cerr << "usage: state_probe settings-pattern|settings-value|state-pattern|write-state|write-deep-state|write-settings|check-settings FILE [KEY | TEXT | KEY VALUE...]\n";
    return 2;
}
