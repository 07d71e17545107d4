// The editor as a guest in a host's process, over whole lives of the plug-in: JUCE started as
// a host makes the first instance and shut down as it releases the last one, as JUCE's VST 3
// wrapper does, then started again. Xlib's error handler is one per process: the host's is
// the process's again once the last instance is gone, and a handler another library installed
// after the editor's stays. Run through scripts/with-display.sh, with a main of its own: JUCE
// lives only inside the tests.
#include "EditorOnDesktop.h"
#include "HostWindow.h"
#include "PelmorEditor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace pelmortest;

namespace
{
// An instance's editor shown in a host's window and closed again, the host making a failing
// request of its own meanwhile, which reaches its handler once.
void openAndCloseAnEditor (Rig& rig, HostWindow& host)
{
    std::unique_ptr<PelmorEditor> editor (dynamic_cast<PelmorEditor*> (rig.processor.createEditor()));
    juce::Component content;
    showInHost (content, *editor, host);
    runMessageLoop (200);
    EXPECT_FALSE (hostsXErrorHandlerIsInstalled());
    {
        ExpectedHostErrors reached;
        host.makeAFailingRequest();
        EXPECT_EQ (reached.ofOtherConnections(), 1);
        EXPECT_EQ (reached.ofJucesConnection(), 0);
    }
    content.removeFromDesktop();
    editor.reset();
    runMessageLoop (50);
}

// One life of the plug-in in the process: instances made, each with an editor opened and
// closed, and the last released. `whileAlive` runs with an editor open.
void livePlugInsLife (const std::function<void()>& whileAlive = {})
{
    juce::ScopedJuceInitialiser_GUI firstInstance;
    {
        Rig one;
        Rig two;
        HostWindow host (60, 60, 1040, 476, "Host");
        openAndCloseAnEditor (one, host);

        std::unique_ptr<PelmorEditor> editor (dynamic_cast<PelmorEditor*> (two.processor.createEditor()));
        juce::Component content;
        showInHost (content, *editor, host);
        runMessageLoop (200);
        if (whileAlive)
            whileAlive();
        // The host destroys its window before it takes the editor away: JUCE's requests on it fail.
        host.destroyWindow();
        content.removeFromDesktop();
        editor.reset();
        runMessageLoop (50);
        openAndCloseAnEditor (one, *std::make_unique<HostWindow> (60, 60, 1040, 476, "Host again"));
    }
    // Instances without editors keep it until the last is released.
    EXPECT_FALSE (hostsXErrorHandlerIsInstalled());
}
} // namespace

TEST (Guest, TheHostsXErrorHandlerIsTheProcesssAgainOnceTheLastInstanceIsGone)
{
    installHostsXErrorHandler();
    for (int life = 0; life < 2; ++life)
    {
        SCOPED_TRACE (life);
        livePlugInsLife();
        EXPECT_TRUE (hostsXErrorHandlerIsInstalled());
    }
}

TEST (Guest, AHandlerInstalledAfterTheEditorsStaysInstalledAndHandsOnToTheHosts)
{
    installHostsXErrorHandler();
    std::unique_ptr<LaterXErrorHandler> later;
    livePlugInsLife ([&]
                     { later = std::make_unique<LaterXErrorHandler>(); });
    ASSERT_NE (later, nullptr);
    EXPECT_TRUE (later->isInstalled());

    // The later handler hands on to the editor's, which hands the host's errors on to the host's.
    HostWindow host (60, 60, 300, 200, "Host");
    {
        const auto laterSawBefore = later->errors();
        ExpectedHostErrors reached;
        host.makeAFailingRequest();
        EXPECT_EQ (reached.ofOtherConnections(), 1);
        EXPECT_EQ (later->errors() - laterSawBefore, 1);
    }

    // Another life, under the later handler: every error reaches each handler once at most.
    livePlugInsLife();
    EXPECT_TRUE (later->isInstalled());

    // Once the later handler goes, the next life gives the host its own back.
    later.reset();
    livePlugInsLife();
    EXPECT_TRUE (hostsXErrorHandlerIsInstalled());
}

int main (int argc, char** argv)
{
    std::string home = "/tmp/pelmor-test-XXXXXX";
    if (mkdtemp (home.data()) == nullptr)
        return 1;
    setenv ("HOME", home.c_str(), 1);

    testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    juce::File (home).deleteRecursively();
    return result;
}
