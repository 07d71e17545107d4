// The settings file is read by JUCE's own XML reader, its device setup by JUCE's
// device manager and its stored state by JUCE's Base64 reader; a damaged or
// hand-made file could crash or hang the program at every start. It is read with
// the guarded reader first and handed to JUCE only when it is exactly what the
// program writes, every value in the shape the program gives it; any other file
// is moved aside, untouched, for the user to inspect.
#pragma once

#include <juce_core/juce_core.h>

namespace pelmor::standalone
{
// Why the settings file must not be read, or empty when it may (also when there
// is none). Never writes the file. Message thread, before JUCE opens the file.
juce::String settingsFileProblem (const juce::File& settingsFile);

// Whether a stored block in JUCE's Base64 form ("size.text") can be decoded
// without asking for more memory than its text holds. Any thread; pure.
bool isSafeBase64Block (const juce::String& stored);

// Renames the file beside itself under a name no file has; the new file, or
// juce::File() when it could not be moved. Message thread.
juce::File setSettingsFileAside (const juce::File& settingsFile);
} // namespace pelmor::standalone
