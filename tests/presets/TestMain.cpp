#include "TestHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
std::string homePath;
}

const juce::File& pelmortest::testHome()
{
    static const juce::File home (homePath);
    return home;
}

// HOME is replaced before JUCE is first asked for the application data folder,
// so no test can touch a real user's presets; the run stops if that failed.
int main (int argc, char** argv)
{
    auto templ = (std::filesystem::temp_directory_path() / "pelmor-presets-XXXXXX").string();

    if (mkdtemp (templ.data()) == nullptr || setenv ("HOME", templ.c_str(), 1) != 0 || chdir (templ.c_str()) != 0)
    {
        std::perror ("temporary home");
        return 1;
    }

    homePath = templ;
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (! appData.isAChildOf (pelmortest::testHome()))
    {
        std::fprintf (stderr, "application data folder %s is outside the temporary home\n", appData.getFullPathName().toRawUTF8());
        return 1;
    }

    int result = 0;
    {
        // The processor's timer needs JUCE's message thread: the tests run on it.
        juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all (homePath, ignored);
    return result;
}
