// The standalone program: JUCE's plug-in holder runs the processor on an audio
// device, the window shows its editor under a bar of the program's own, and the
// gate notes leave through a MIDI output. JUCE's standalone wrapper supplies main.
#include "DeviceLog.h"
#include "MidiRoute.h"
#include "QuitSignals.h"
#include "SettingsCheck.h"
#include "TopBarLayout.h"
#include "VessaroLookAndFeel.h"
#include "WindowPlacement.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace
{
using namespace pelmor::standalone;

// The MIDI output that carries the gate notes, empty when there is none. Written
// once by App::initialise, read by the top bar. Message thread.
juce::String& midiPortStatusText()
{
    static juce::String text;
    return text;
}

const char* const logVariable = "QX_STANDALONE_LOG";

//==============================================================================
class TopBar : public juce::Component,
               private juce::Value::Listener
{
public:
    // Message thread.
    explicit TopBar (juce::StandalonePluginHolder& holderToUse)
        : holder (holderToUse),
          hasInputs (holder.processor != nullptr && holder.processor->getTotalNumInputChannels() > 0)
    {
        muteValue.referTo (holder.getMuteInputValue());
        muteValue.addListener (this);

        audioSettingsButton.onClick = [this]
        { holder.showAudioSettingsDialog(); };
        addAndMakeVisible (audioSettingsButton);

        optionsButton.onClick = [this]
        { showOptionsMenu(); };
        addAndMakeVisible (optionsButton);
    }

    ~TopBar() override { muteValue.removeListener (this); }

    void paint (juce::Graphics& g) override
    {
        const auto width = getWidth();
        const auto height = getHeight();
        const auto status = topBarStatus (hasInputs, (bool)muteValue.getValue(), midiPortStatusText());
        const auto layout = topBarLayout (width, height);

        g.fillAll (Palette::background);
        g.setColour (Palette::line);
        g.fillRect (0, height - 1, width, 1);

        g.setColour (status.dotColour);
        g.fillEllipse (layout.statusDot.toFloat());

        g.setColour (Palette::muted);
        g.setFont (fontOfHeight (13.0f));
        g.drawText (status.text, layout.statusText, juce::Justification::centredLeft, true);
    }

    void resized() override
    {
        const auto layout = topBarLayout (getWidth(), getHeight());
        audioSettingsButton.setBounds (layout.audioSettingsButton);
        optionsButton.setBounds (layout.optionsButton);
    }

private:
    enum MenuItem
    {
        toggleMuteItem = 1,
        saveStateItem,
        loadStateItem,
        resetStateItem
    };

    void valueChanged (juce::Value&) override { repaint(); }

    void showOptionsMenu()
    {
        juce::PopupMenu menu;

        if (hasInputs)
        {
            menu.addItem (toggleMuteItem, (bool)muteValue.getValue() ? "Unmute input" : "Mute input");
            menu.addSeparator();
        }

        menu.addItem (saveStateItem, "Save state...");
        menu.addItem (loadStateItem, "Load state...");
        menu.addSeparator();
        menu.addItem (resetStateItem, "Reset to default state");

        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                            [bar = juce::Component::SafePointer<TopBar> (this)] (int result)
                            {
                                if (bar != nullptr)
                                    bar->menuItemChosen (result);
                            });
    }

    void menuItemChosen (int result)
    {
        switch (result)
        {
        case toggleMuteItem: muteValue = ! (bool)muteValue.getValue(); break;
        case saveStateItem: holder.askUserToSaveState ({}); break;
        case loadStateItem: holder.askUserToLoadState ({}); break;
        case resetStateItem: resetToDefaultState(); break;
        default: break;
        }
    }

    // The state a freshly built processor has (default parameters and pattern),
    // which the open editor then shows like any restored state.
    void resetToDefaultState()
    {
        if (holder.processor == nullptr)
            return;

        juce::MemoryBlock defaults;
        juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone)->getStateInformation (defaults);
        holder.processor->setStateInformation (defaults.getData(), (int)defaults.getSize());
    }

    juce::StandalonePluginHolder& holder;
    const bool hasInputs;
    juce::Value muteValue;
    juce::TextButton audioSettingsButton{ "Audio settings" };
    juce::TextButton optionsButton{ "Options" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};

//==============================================================================
class Window;
class Content;

// Keeps the window's content area below the bar within the editor's own size
// limits. The window manager resizes a window with a native title bar without
// asking checkBounds; it only gets the size limits, so those follow the editor's
// limits plus the borders too.
class Constrainer : public juce::ComponentBoundsConstrainer
{
public:
    // Message thread.
    juce::ComponentBoundsConstrainer* getWrappedConstrainer() const;
    juce::BorderSize<int> getAdditionalBorder() const;

    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override
    {
        auto* wrapped = getWrappedConstrainer();

        if (wrapped == nullptr)
        {
            ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
            return;
        }

        const auto border = getAdditionalBorder();
        const auto requested = bounds;

        border.subtractFrom (bounds);
        wrapped->checkBounds (bounds, border.subtractedFrom (previousBounds), limits, isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
        border.addTo (bounds);
        bounds = bounds.withPosition (requested.getPosition());

        // The edge the user drags moves; the opposite one stays where it was.
        if (isStretchingTop && ! isStretchingBottom)
            bounds = bounds.withBottomY (previousBounds.getBottom());
        if (! isStretchingTop && isStretchingBottom)
            bounds = bounds.withY (previousBounds.getY());
        if (isStretchingLeft && ! isStretchingRight)
            bounds = bounds.withRightX (previousBounds.getRight());
        if (! isStretchingLeft && isStretchingRight)
            bounds = bounds.withX (previousBounds.getX());
    }

    // The limits handed to the window manager: the editor's, plus the borders.
    void updateSizeLimits()
    {
        auto* wrapped = getWrappedConstrainer();

        if (wrapped == nullptr)
            return;

        const auto border = getAdditionalBorder();
        const auto across = border.getLeftAndRight();
        const auto down = border.getTopAndBottom();
        setSizeLimits (wrapped->getMinimumWidth() + across,
                       wrapped->getMinimumHeight() + down,
                       wrapped->getMaximumWidth() + across,
                       wrapped->getMaximumHeight() + down);
    }

    Content* content = nullptr;
};

//==============================================================================
class Content : public juce::Component,
                private juce::ComponentListener
{
public:
    // Message thread.
    Content (juce::StandalonePluginHolder& holderToUse, Window& windowToUse)
        : holder (holderToUse),
          window (windowToUse),
          topBar (holderToUse)
    {
        auto& processor = *holder.processor;
        editor.reset (processor.hasEditor() ? processor.createEditorIfNeeded()
                                            : new juce::GenericAudioProcessorEditor (processor));

        setLookAndFeel (&lookAndFeel);

        addAndMakeVisible (topBar);

        if (editor != nullptr)
        {
            addAndMakeVisible (*editor);
            editor->addComponentListener (this);
            setSize (editor->getWidth(), editor->getHeight() + topBarHeight);
        }
    }

    ~Content() override
    {
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            holder.processor->editorBeingDeleted (editor.get());
            editor = nullptr;
        }

        setLookAndFeel (nullptr);
    }

    void resized() override
    {
        const auto layout = contentLayout (getWidth(), getHeight());
        topBar.setBounds (layout.topBar);

        if (editor != nullptr)
        {
            // Not heard back through componentMovedOrResized.
            editor->removeComponentListener (this);
            editor->setBounds (layout.editor);
            editor->addComponentListener (this);
        }
    }

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }
    Window& getWindow() const { return window; }

private:
    // The editor resized itself: the window follows.
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && editor != nullptr)
            setSize (editor->getWidth(), editor->getHeight() + topBarHeight);
    }

    juce::StandalonePluginHolder& holder;
    Window& window;
    VessaroLookAndFeel lookAndFeel;
    TopBar topBar;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};

//==============================================================================
class Window : public juce::DocumentWindow,
               private juce::Timer
{
public:
    // Message thread.
    Window (const juce::String& name, std::unique_ptr<juce::StandalonePluginHolder> holderToUse)
        : juce::DocumentWindow (name, Palette::background, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false),
          holder (std::move (holderToUse))
    {
        // Built off the desktop: JUCE makes a new native window, and shows it, each
        // time the title bar or resizability of a window on the desktop changes.
        setConstrainer (&constrainer);
        setUsingNativeTitleBar (true);

        auto* content = new Content (*holder, *this);
        constrainer.content = content;
        setContentOwned (content, true);

        setResizable (true, false);
        constrainer.updateSizeLimits();

        if (const auto position = storedPosition())
            setBoundsConstrained ({ position->x, position->y, getWidth(), getHeight() });
        else
            centreWithSize (getWidth(), getHeight());

        // The native frame is unknown until the window is shown, so the window
        // manager places it by its own rules, or puts the frame where the content
        // was asked to be; once the frame is known the position is applied again.
        wantedPosition = getPosition();
        startTimer (frameWatchIntervalMs);

        // Last, so that the one native window it makes has its final style, content,
        // size and position from the start; App shows it.
        addToDesktop();
    }

    ~Window() override
    {
        stopTimer();

        if (auto* settings = holder->settings.get())
            storeWindowPosition (*settings, getPosition());

        // The constrainer reads the editor through the content, and JUCE may ask it
        // for limits while the window comes down: it lets go of the content first.
        constrainer.content = nullptr;

        // Letting go of the constrainer makes JUCE rebuild a native window that is
        // on the desktop (and size it): the native window goes first.
        removeFromDesktop();

        clearContentComponent();
        setConstrainer (nullptr);
    }

    void closeButtonPressed() override
    {
        holder->savePluginState();

        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

    // The frame's size is part of the limits the window manager gets; at start the
    // window manager's placement is undone here as soon as it arrives.
    void moved() override
    {
        juce::DocumentWindow::moved();
        constrainer.updateSizeLimits();
        keepWantedPosition();
    }

    void resized() override
    {
        juce::DocumentWindow::resized();
        constrainer.updateSizeLimits();
    }

    juce::StandalonePluginHolder& getHolder() const { return *holder; }

private:
    std::optional<juce::Point<int>> storedPosition() const
    {
        auto* settings = holder->settings.get();

        if (settings == nullptr || ! settings->containsKey ("windowX") || ! settings->containsKey ("windowY"))
            return std::nullopt;

        juce::Array<juce::Rectangle<int>> userAreas;

        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            userAreas.add (display.userArea);

        return restoredWindowPosition (settings->getValue ("windowX"), settings->getValue ("windowY"), getWidth(), userAreas);
    }

    // While the watch lasts, a window that is not where it belongs is put back:
    // the window manager's first placement may come before or after the frame is
    // known, so the watch runs on for a while after it is.
    void timerCallback() override
    {
        constrainer.updateSizeLimits();

        if (frameIsKnown())
            ++ticksSinceFrameKnown;

        keepWantedPosition();

        if (++frameWatchTicks >= frameWatchMaxTicks || ticksSinceFrameKnown >= watchTicksAfterFrame)
            stopTimer();
    }

    bool frameIsKnown() const
    {
        auto* peer = getPeer();

        if (peer == nullptr || ! isShowing())
            return false;

        const auto frame = peer->getFrameSizeIfPresent();
        return frame && ((*frame).getTopAndBottom() > 0 || (*frame).getLeftAndRight() > 0);
    }

    void keepWantedPosition()
    {
        if (isTimerRunning() && frameIsKnown() && getPosition() != wantedPosition)
            setTopLeftPosition (wantedPosition);
    }

    std::unique_ptr<juce::StandalonePluginHolder> holder;
    Constrainer constrainer;
    juce::Point<int> wantedPosition;

    // Without a window manager there is no frame to wait for: the watch ends.
    static constexpr int frameWatchIntervalMs = 20;
    static constexpr int frameWatchMaxTicks = 200;
    static constexpr int watchTicksAfterFrame = 50;
    int frameWatchTicks = 0;
    int ticksSinceFrameKnown = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
};

juce::ComponentBoundsConstrainer* Constrainer::getWrappedConstrainer() const
{
    if (content == nullptr)
        return nullptr;

    if (auto* editor = content->getEditor())
        return editor->getConstrainer();

    return nullptr;
}

juce::BorderSize<int> Constrainer::getAdditionalBorder() const
{
    if (content == nullptr)
        return {};

    auto& window = content->getWindow();
    juce::BorderSize<int> border;

    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            border = *frame;

    const auto contentBorder = window.getContentComponentBorder();
    return { border.getTop() + contentBorder.getTop() + topBarHeight,
             border.getLeft() + contentBorder.getLeft(),
             border.getBottom() + contentBorder.getBottom(),
             border.getRight() + contentBorder.getRight() };
}

//==============================================================================
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Pelmor";
    options.filenameSuffix = ".settings";
#if JUCE_LINUX || JUCE_BSD
    // JUCE's Linux default for an empty folder name is a hidden folder in the
    // home folder; the user's configuration folder is where this belongs.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Pelmor").getFullPathName();
#else
    options.folderName = "";
#endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

class App : public juce::JUCEApplication
{
public:
    App() { settings.setStorageParameters (settingsOptions()); }

    const juce::String getApplicationName() override { return "Pelmor"; }
    const juce::String getApplicationVersion() override { return "1.0.3"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        quitSignals = std::make_unique<QuitSignals> ([]
                                                     {
                                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                             app->systemRequestedQuit(); });

        // Without a readable settings file the holder runs on its defaults.
        auto* userSettings = setAsideUnreadableSettings() ? settings.getUserSettings() : nullptr;
        auto holder = std::make_unique<juce::StandalonePluginHolder> (userSettings, false, juce::String(), nullptr,
                                                                      juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);

        if (std::getenv (logVariable) != nullptr)
            deviceLog = std::make_unique<AudioDeviceLog> (holder->deviceManager, [] (const juce::String& line)
                                                          { std::fprintf (stderr, "%s\n", line.toRawUTF8()); });

        if (holder->processor != nullptr && holder->processor->producesMidi())
            routeGateNotes (*holder);

        window = std::make_unique<Window> (getApplicationName(), std::move (holder));
        window->setVisible (true);
    }

    void shutdown() override
    {
        if (window != nullptr)
        {
            // Every road out saves the state, not only the ones through systemRequestedQuit.
            window->getHolder().savePluginState();

            if (midiOutput != nullptr)
                window->getHolder().player.setMidiOutput (nullptr); // under the player's lock
        }

        deviceLog = nullptr; // before the device manager it watches
        window = nullptr;
        midiOutput = nullptr;
        settings.saveIfNeeded();
        quitSignals = nullptr;
    }

    void anotherInstanceStarted (const juce::String&) override {}

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->getHolder().savePluginState();

        auto& modals = *juce::ModalComponentManager::getInstance();

        if (modals.getNumModalComponents() > 0)
        {
            modals.cancelAllModalComponents();
            juce::Timer::callAfterDelay (100, []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit(); });
        }
        else
        {
            quit();
        }
    }

private:
    // JUCE's readers of the settings file and of the values in it can be crashed
    // or hung by a damaged or hand-made file, and a FIFO or a device in its place
    // would block or never end; any file that is not as the program writes it is
    // kept for the user under another name and the program starts with its
    // defaults. False when the file is unreadable and could not be moved: then it
    // is left alone, unused.
    bool setAsideUnreadableSettings()
    {
        const auto file = settings.getStorageParameters().getDefaultFile();
        const auto problem = settingsFileProblem (file);

        if (problem.isEmpty())
            return true;

        const auto keptAs = setSettingsFileAside (file);

        if (keptAs == juce::File())
        {
            std::fprintf (stderr, "QX_STANDALONE: settings file '%s' is unreadable (%s) and could not be moved; starting with defaults, saving no settings\n",
                          file.getFullPathName().toRawUTF8(), problem.toRawUTF8());
            return false;
        }

        std::fprintf (stderr, "QX_STANDALONE: settings file '%s' is unreadable (%s), kept as '%s'; starting with defaults\n",
                      file.getFullPathName().toRawUTF8(), problem.toRawUTF8(), keptAs.getFullPathName().toRawUTF8());
        return true;
    }

    // After the holder started the device, so that its own choice of output on
    // start does not replace ours.
    void routeGateNotes (juce::StandalonePluginHolder& holder)
    {
        juce::String defaultOutputName;

        if (auto* output = holder.deviceManager.getDefaultMidiOutput())
            defaultOutputName = output->getName();

        auto route = chooseMidiRoute ([this]
                                      { return juce::MidiOutput::createNewDevice (getApplicationName()); },
                                      getApplicationName(), defaultOutputName);

        if (route.ownOutput != nullptr)
        {
            route.ownOutput->startBackgroundThread();
            holder.player.setMidiOutput (route.ownOutput.get());
            midiOutput = std::move (route.ownOutput);
        }

        midiPortStatusText() = route.portName;
    }

    juce::ApplicationProperties settings;
    std::unique_ptr<Window> window;
    std::unique_ptr<AudioDeviceLog> deviceLog;
    std::unique_ptr<juce::MidiOutput> midiOutput;
    std::unique_ptr<QuitSignals> quitSignals;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new App();
}
