// The plug-in's window: the pattern field and its error line, the pattern view,
// the knobs, choices and toggles bound to the parameters, Mutate, Undo, Help,
// the presets box and the notation panel. The standalone program shows the
// same window under its top bar.
#pragma once

#include "Buttons.h"
#include "CachedPicture.h"
#include "NotationPanel.h"
#include "NumberField.h"
#include "PelmorProcessor.h"
#include "PelmorView.h"
#include "VessaroLookAndFeel.h"
#include "x11/FocusKeeper.h"
#include "x11/WindowEventPump.h"
#include "x11/WindowVisibility.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class PelmorEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    // Message thread. The processor outlives the editor.
    explicit PelmorEditor (PelmorProcessor& processor);
    ~PelmorEditor() override;

    void paint (juce::Graphics&) override;
    // Escape closes the notation panel; every other key goes on to the host.
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    friend struct EditorTestAccess; // tests drive the timer and reach the controls

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Every 33 ms: frees retired patterns, follows the processor's changes, writes the
    // error line and repaints the view when what it draws changed, while the window can be seen.
    void timerCallback() override;

    void makeKnob (juce::Slider& slider, juce::Label& label, const juce::String& text,
                   const char* parameterID, std::unique_ptr<SliderAttachment>& attachment);
    void makeChoice (juce::ComboBox& box, juce::Label& label, const juce::String& text, const juce::StringArray& items);
    void addCaption (juce::Label& label, const juce::String& text, float height, juce::Justification justification);
    // The background and the header band with the logos.
    void paintBackground (juce::Graphics&);
    // Broken data leaves a logo empty; paint() then draws what stands in for it.
    void loadLogos (const void* makerData, size_t makerSize, const void* productData, size_t productSize);

    // Escape without Shift, Ctrl or Alt turns Help off while the notation panel shows;
    // true when it did.
    bool closePanelOnEscape (juce::ModifierKeys mods);

    // The field shows the processor's text, the presets box is cleared and the
    // processor's change counter counts as seen.
    void refreshFromProcessor();
    void mutateWith (int kind);
    void showMutationMenu();

    void rebuildPresetMenu();
    void presetBoxChanged();
    void promptSavePreset();
    // The save dialog's answer: result 1 saves under the trimmed name.
    void savePresetAnswered (int result, const juce::String& name);

    PelmorProcessor& processorRef;
    // One for every window of the process while any editor is open.
    juce::SharedResourcePointer<WindowEventPump> windowEventPump;
    FocusKeeper focusKeeper{ *this };
    VessaroLookAndFeel lookAndFeel;
    // No host or holder supplies one, and JUCE shows no tooltip without it.
    juce::TooltipWindow tooltipWindow{ this };
    std::unique_ptr<juce::Drawable> makerLogo;
    std::unique_ptr<juce::Drawable> productLogo;
    // The background and the logos, drawn once for a size.
    CachedPicture background;

    juce::TextEditor patternEditor;
    HelpButton helpButton{ "Help" };
    UndoButton undoButton{ "Undo" };
    DnaButton dnaButton{ "Mutate" };
    juce::ComboBox presetBox;
    juce::Label errorLabel;
    PelmorView view;
    NotationPanel notationPanel;

    float flash = 0.0f;
    int32_t seenChangeCounter = 0;
    juce::String notice;
    juce::int64 noticeUntilMs = 0;
    std::weak_ptr<const vessaro::Pattern> shownPattern;

    std::array<juce::Slider, 8> knobs;
    std::array<juce::Label, 8> knobLabels;
    juce::ToggleButton midiOutToggle{ "MIDI out" };
    juce::ToggleButton driftVaryToggle;
    juce::ComboBox cycleBox, auditionBox, syncBox, triggerBox, evolveBox;
    juce::Label cycleLabel, auditionLabel, syncLabel, triggerLabel, evolveLabel, bpmLabel;
    std::unique_ptr<NumberField> tempoField;
    juce::ToggleButton bypassToggle{ "Bypass" };

    std::array<std::unique_ptr<SliderAttachment>, 8> knobAttachments;
    std::unique_ptr<ComboBoxAttachment> cycleAttachment, auditionAttachment, syncAttachment, triggerAttachment, evolveAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment, driftVaryAttachment, midiOutAttachment;

    // Whether the window can be seen, for the timer's repaints.
    VisibilityWatch visibility{ *this };

    // The mutation menu is open: the destructor closes it while the look and
    // feel it is drawn with still exists.
    bool mutationMenuOpen = false;
    juce::Component::SafePointer<juce::AlertWindow> saveDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelmorEditor)
};
