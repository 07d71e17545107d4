/*
 * Builds the presets popup and the Mutate kinds popup, and maps a chosen presets item ID back to
 * what it asks for. fillPresetMenu numbers factory presets from 1 in list order and user presets
 * from PresetMenuIds::firstUser. Given the same list sizes, presetChoiceFor reverses that
 * numbering.
 */
#include "EditorMenus.h"

#include <Mutation.h>

void fillPresetMenu (juce::PopupMenu& menu, const std::vector<Preset>& factory, const std::vector<Preset>& user)
{
    // Runs, not distinct categories: the factory list keeps each category together.
    juce::PopupMenu group;
    juce::String groupName;
    int id = 1;

    for (const auto& preset : factory)
    {
        // A new sub-menu starts whenever the category changes. A category that appears in two
        // separate runs therefore gets two sub-menus with the same name.
        if (preset.category != groupName && group.getNumItems() > 0)
        {
            menu.addSubMenu (groupName, group);
            group = {};
        }
        groupName = preset.category;
        // id rises across every factory preset, so ID n stands for factory[n - 1] whichever
        // sub-menu holds it.
        group.addItem (id++, preset.name);
    }
    if (group.getNumItems() > 0)
        menu.addSubMenu (groupName, group);

    if (! user.empty())
    {
        juce::PopupMenu userMenu;
        // Only the first maxListedUsers (4000) user presets are listed, so user IDs stay below
        // save's 9000.
        const auto listed = juce::jmin (user.size(), (size_t)PresetMenuIds::maxListedUsers);
        for (size_t i = 0; i < listed; ++i)
            userMenu.addItem (PresetMenuIds::firstUser + (int)i, user[i].name);
        menu.addSubMenu ("User", userMenu);
    }

    menu.addSeparator();
    menu.addItem (PresetMenuIds::save, "Save preset...");
    menu.addItem (PresetMenuIds::showFolder, "Show presets folder");
}

PresetChoice presetChoiceFor (int itemId, size_t factoryCount, size_t userCount)
{
    if (itemId == PresetMenuIds::save)
        return { PresetChoice::save };
    if (itemId == PresetMenuIds::showFolder)
        return { PresetChoice::showFolder };
    if (itemId >= 1 && (size_t)itemId <= factoryCount)
        return { PresetChoice::factoryPreset, itemId - 1 };

    const auto userIndex = itemId - PresetMenuIds::firstUser;
    if (userIndex >= 0 && userIndex < PresetMenuIds::maxListedUsers && (size_t)userIndex < userCount)
        return { PresetChoice::userPreset, userIndex };

    // Any other ID gives nothing, including 0, which PopupMenu reports when it is dismissed.
    return {};
}

juce::PopupMenu makeMutationMenu()
{
    juce::PopupMenu menu;
    // Lists only the non-melodic kinds among 0 to 15. Each ID is kind + 1 because PopupMenu keeps
    // 0 for no choice.
    for (int kind = 0; kind < 16; ++kind)
        if (! vessaro::isMelodicMutation (kind))
            menu.addItem (kind + 1, vessaro::mutationName (kind));
    return menu;
}
