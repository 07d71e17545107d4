// The two menus of the editor's top row: the presets box's list with its two
// commands, and the Mutate button's kinds. Built without showing anything, so
// their structure is checked without a display.
#pragma once

#include "Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace PresetMenuIds
{
// Factory presets are 1 to N, user presets start at 5000; both stay below the
// two commands.
inline constexpr int firstUser = 5000;
inline constexpr int save = 9000;
inline constexpr int showFolder = 9001;
// More user presets would reach the commands' IDs: the rest are not listed.
inline constexpr int maxListedUsers = save - firstUser;
} // namespace PresetMenuIds

// Message thread. Fills a presets menu: the factory list in sub-menus per run
// of one category, "User" when there are user presets, a separator, then
// "Save preset..." and "Show presets folder".
void fillPresetMenu (juce::PopupMenu& menu, const std::vector<Preset>& factory, const std::vector<Preset>& user);

// What an item ID of the presets box asks for.
struct PresetChoice
{
    enum Kind
    {
        nothing,
        save,
        showFolder,
        factoryPreset,
        userPreset
    };

    Kind kind = nothing;
    int index = -1; // into the factory or user list

    bool operator== (const PresetChoice&) const = default;
};

PresetChoice presetChoiceFor (int itemId, size_t factoryCount, size_t userCount);

// Message thread. The rhythmic mutation kinds, item ID = kind + 1.
juce::PopupMenu makeMutationMenu();
