// Pelmor presets: the factory list compiled into the program and the user's own
// preset files. Message thread, unless a function says otherwise.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A pattern with the eight settings that shape how it gates. Never touches
// "stereo", "filter", "midiout", "bypass", "audition", "sync", "tempo",
// "evolve" or "trigger".
struct Preset
{
    juce::String category;
    juce::String name;
    juce::String pattern;
    float attack = 2.0f;   // ms
    float release = 20.0f; // ms
    float length = 1.0f;
    float swing = 0.0f;
    float drift = 0.0f;
    float mix = 1.0f;
    int cycle = 2; // choice index of "cycle": 2 = "1 bar"
    bool driftVary = false;
};

// Missing or null keys, and numbers that are not finite, take the defaults above; a
// value that is not an object gives every default in category "User".
Preset presetFromVar (const juce::var& value);

// A new object with the keys in the order the user files keep them.
juce::var presetToVar (const Preset& preset);

// The embedded factory list in file order; entries without a name or a
// pattern are dropped.
std::vector<Preset> loadFactoryPresets();

// Built once on first use, safe to call from any thread, never changes.
const std::vector<Preset>& factoryPresets();

// The per-user application data folder, then "Vessaro Audio", then name.
juce::File appDataFile (const char* name);
juce::File appDataFolder();
juce::File userPresetsFolder();

// Every readable user preset file, in category "User", sorted by name. Reads
// the folder only: a missing folder gives none and is not created. Files over
// 8 MiB, nested deeper than a preset is, or without a pattern are skipped;
// numbers too long for JUCE's reader take the field's default. Also runs in
// the processor's constructor on the constructing thread.
std::vector<Preset> loadUserPresets();

// Writes the preset directly inside userPresetsFolder under the legal file
// name of its name, replacing any file of that name in one step. False when
// nothing usable was written: no name left, an empty pattern, a preset that
// would not load back as it is (a file beyond loadUserPresets' size limit),
// no folder, or a failed write.
bool saveUserPreset (const Preset& preset);

// Whether the file is a regular file, following links: a FIFO or a device
// would block or never end when read. Any thread.
bool isRegularFile (const juce::File& file);

// User presets sort by name, ignoring case.
bool comparePresetNames (const Preset& a, const Preset& b);
