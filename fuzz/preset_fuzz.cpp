// Hands arbitrary bytes to the preset loader as a file in the user's preset
// folder, as a damaged or hand-edited file would be: the folder scan, the
// screen and JUCE's JSON reader, as loadUserPresets reads them. No crash,
// hang or sanitizer report, and whatever loads is a usable preset.
#include "Presets.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace
{
std::string home;

void removeHome()
{
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
}

bool isUsable (const Preset& preset)
{
    return preset.pattern.isNotEmpty() && preset.name.isNotEmpty() && preset.category == "User"
           && std::isfinite (preset.attack) && std::isfinite (preset.release) && std::isfinite (preset.length)
           && std::isfinite (preset.swing) && std::isfinite (preset.drift) && std::isfinite (preset.mix);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // HOME is a temporary folder before JUCE is first asked for a user
    // folder, so no run can touch a real user's presets.
    auto templ = (std::filesystem::temp_directory_path() / "pelmor-preset-fuzz-XXXXXX").string();

    if (mkdtemp (templ.data()) == nullptr || setenv ("HOME", templ.c_str(), 1) != 0)
    {
        std::perror ("temporary home");
        std::abort();
    }

    home = templ;
    std::atexit (removeHome);

    if (! userPresetsFolder().isAChildOf (juce::File (home)) || userPresetsFolder().createDirectory().failed())
    {
        std::fprintf (stderr, "preset folder %s is not inside the temporary home\n", userPresetsFolder().getFullPathName().toRawUTF8());
        std::abort();
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto path = userPresetsFolder().getChildFile ("Fuzzed.json").getFullPathName().toStdString();

    {
        std::ofstream file (path, std::ios::binary | std::ios::trunc);
        file.write (reinterpret_cast<const char*> (data), static_cast<std::streamsize> (size));

        if (! file)
            std::abort();
    }

    for (const auto& preset : loadUserPresets())
    {
        if (! isUsable (preset))
        {
            std::fprintf (stderr, "loaded a preset that is not usable: \"%s\"\n", preset.pattern.toRawUTF8());
            std::abort();
        }
    }

    return 0;
}
