// The settings file is read by JUCE's own XML reader and its stored state by
// JUCE's Base64 reader; a damaged file could crash or hang the program at every
// start. It is read with the guarded reader first and, when it fails, moved
// aside for the user to inspect; when it passes, JUCE's reader is given only
// what JUCE's writer writes.
#pragma once

#include <juce_core/juce_core.h>

namespace pelmor::standalone
{
// Why the settings file must not be read, or empty when it may (also when there
// is none). A file that may be read but is not as JUCE's writer writes it
// (written by hand, or holding what JUCE's reader stumbles over) is first
// written again by that writer from the guarded reader's tree, with every
// element JUCE takes as a value in JUCE's case. Message thread, before JUCE
// opens the file.
juce::String settingsFileProblem (const juce::File& settingsFile);

// Whether a stored block in JUCE's Base64 form ("size.text") can be decoded
// without asking for more memory than its text holds. Any thread; pure.
bool isSafeBase64Block (const juce::String& stored);

// Renames the file beside itself under a name no file has; the new file, or
// juce::File() when it could not be moved. Message thread.
juce::File setSettingsFileAside (const juce::File& settingsFile);
} // namespace pelmor::standalone
