/*
 * Builds the plugin's window: the pattern field, mutate, undo, help and preset controls, the knobs
 * listed in knobRows and the choice rows, each tied to a processor parameter by a JUCE attachment
 * and placed by layoutEditor on every resize. Mutations, undo and presets change the processor and
 * then call refreshFromProcessor, which pulls the pattern text back and marks changeCounter as
 * seen. A 33 ms timer does the rest of the syncing: it picks up changes made elsewhere through
 * changeCounter, fades the mutate flash, dims the tempo field under host tempo, chooses the status
 * line and refreshes the view. Teardown stops the timer first and detaches the look and feel last.
 */
#include "PelmorEditor.h"

#include "EditorLayout.h"
#include "EditorMenus.h"
#include "EditorTexts.h"
#include "PelmorBinaryData.h"
#include "x11/GuestXErrorHandler.h"
#include "x11/JucesEventStream.h"

#include <Mutation.h>

namespace
{
struct KnobRow
{
    const char* label;
    const char* parameterID;
};

// Label and parameter of each knob, in the order of the knobs array: the constructor pairs
// knobs[i] with knobRows[i], so knobs may hold no more than these eight.
constexpr std::array<KnobRow, 8> knobRows{ {
    { "Attack", ParamIDs::attack },
    { "Release", ParamIDs::release },
    { "Length", ParamIDs::length },
    { "Swing", ParamIDs::swing },
    { "Drift", ParamIDs::drift },
    { "Mix", ParamIDs::mix },
    { "Stereo", ParamIDs::stereo },
    { "Filter", ParamIDs::filter },
} };

// Positions in knobRows: 4 is Drift, 6 Stereo, 7 Filter; reordering the table means changing these
// too.
constexpr size_t driftKnob = 4;
constexpr size_t stereoKnob = 6;
constexpr size_t filterKnob = 7;

// makeChoice numbers items from 1, so the first entry of syncChoices has id 1.
constexpr int syncHostItemId = 1; // "Host", the first of the sync choices
} // namespace

PelmorEditor::PelmorEditor (PelmorProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      view (p)
{
    // Before any X request of the editor's: in a host, none of their errors may reach the host.
    installGuestXErrorHandler();
    watchJucesEvents();
    setLookAndFeel (&lookAndFeel);
    // Every menu opened from inside the editor is drawn with its look.
    lookAndFeel.onMenuWindow = [this] (juce::Component& menuWindow)
    { focusKeeper.menuOpened (menuWindow); };
    // Resizable without JUCE's corner resizer; the limits below bound every size the window may
    // take.
    setResizable (true, false);
    setResizeLimits (960, 440, 1900, 1000);
    setSize (1040, 476);
    setWantsKeyboardFocus (true);

    loadLogos (PelmorBinaryData::lockupdark_svg, (size_t)PelmorBinaryData::lockupdark_svgSize,
               PelmorBinaryData::pelmorlockupdark_svg, (size_t)PelmorBinaryData::pelmorlockupdark_svgSize);

    patternEditor.setMultiLine (false);
    patternEditor.setReturnKeyStartsNewLine (false);
    patternEditor.setFont (monospacedFont (22.0f));
    patternEditor.setIndents (14, 9);
    // setText with false sends no change message, so loading the processor's text does not run
    // onTextChange and write it back.
    patternEditor.setText (processorRef.getPatternText(), false);
    patternEditor.onTextChange = [this]
    {
        // Each keystroke reaches the processor at once, and the preset box shows nothing, since
        // the text no longer matches a preset.
        processorRef.setPatternText (patternEditor.getText());
        presetBox.setSelectedId (0, juce::dontSendNotification);
    };
    // The field keeps Escape to itself, so keyPressed never hears of it while the field has the keyboard.
    patternEditor.onEscapeKey = [this]
    { closePanelOnEscape (juce::ModifierKeys::currentModifiers); };
    addAndMakeVisible (patternEditor);

    helpButton.setClickingTogglesState (true);
    helpButton.setTooltip ("Pattern notation");
    helpButton.onClick = [this]
    {
        // The toggle state alone decides whether the panel shows; toFront (false) lifts it over
        // the view without taking the keyboard.
        const bool on = helpButton.getToggleState();
        notationPanel.setVisible (on);
        if (on)
            notationPanel.toFront (false);
    };
    addAndMakeVisible (helpButton);

    undoButton.setTooltip ("Undo the last mutation, evolution or preset");
    undoButton.onClick = [this]
    {
        processorRef.undo();
        refreshFromProcessor();
    };
    addAndMakeVisible (undoButton);

    dnaButton.setTooltip ("Mutate: a musical change. Right-click or use the arrow to choose what kind.");
    dnaButton.onClick = [this]
    { mutateWith (vessaro::surpriseMe); };
    dnaButton.onMenu = [this]
    { showMutationMenu(); };
    addAndMakeVisible (dnaButton);

    rebuildPresetMenu();
    presetBox.setTextWhenNothingSelected ("Presets");
    presetBox.onChange = [this]
    { presetBoxChanged(); };
    addAndMakeVisible (presetBox);

    errorLabel.setFont (fontOfHeight (14.0f));
    errorLabel.setColour (juce::Label::textColourId, Palette::error);
    addAndMakeVisible (errorLabel);

    addAndMakeVisible (view);

    notationPanel.onPick = [this] (const juce::String& example)
    {
        // The example is set in both places and the preset selection cleared; the field's setText
        // with false fires no onTextChange, so the processor is written once.
        processorRef.setPatternText (example);
        patternEditor.setText (example, false);
        presetBox.setSelectedId (0, juce::dontSendNotification);
    };
    notationPanel.onClose = [this]
    { helpButton.setToggleState (false, juce::sendNotification); };
    addChildComponent (notationPanel);

    for (size_t i = 0; i < knobs.size(); ++i)
        makeKnob (knobs[i], knobLabels[i], knobRows[i].label, knobRows[i].parameterID, knobAttachments[i]);
    knobs[stereoKnob].setTooltip ("Offsets the right channel's gate by up to one grid step");
    knobs[filterKnob].setTooltip ("A low-pass that closes with the gate");
    knobLabels[driftKnob].setVisible (false);

    driftVaryToggle.setClickingTogglesState (true);
    driftVaryToggle.setTooltip ("Hold: the same groove every cycle. Vary: re-rolled each cycle.");
    driftVaryToggle.onStateChange = [this]
    {
        // Called for hover and press changes too; the text only follows the toggle.
        driftVaryToggle.setButtonText (driftVaryText (driftVaryToggle.getToggleState()));
    };
    // Made before the manual onStateChange call below, so the first label already shows the
    // parameter's stored state.
    driftVaryAttachment = std::make_unique<ButtonAttachment> (processorRef.parameters, ParamIDs::driftVary, driftVaryToggle);
    driftVaryToggle.onStateChange();
    addAndMakeVisible (driftVaryToggle);

    makeChoice (cycleBox, cycleLabel, "Cycle", cycleChoices);
    makeChoice (auditionBox, auditionLabel, "Source", auditionChoices);
    makeChoice (syncBox, syncLabel, "Tempo", syncChoices);
    makeChoice (triggerBox, triggerLabel, "Trigger", triggerChoices);
    makeChoice (evolveBox, evolveLabel, "Evolve", evolveChoices);

    // BPM has a caption only; its control is tempoField, which resized places in the sixth row.
    addCaption (bpmLabel, "BPM", 14.0f, juce::Justification::centredLeft);

    evolveBox.setTooltip ("Mutate the pattern automatically, exactly on the cycle boundary");
    triggerBox.setTooltip ("MIDI note: a note-on restarts the cycle, so the gate locks to what you play");

    // With no tempo parameter, tempoField stays null, and both resized and the timer check for
    // that.
    if (auto* tempo = processorRef.parameters.getParameter (ParamIDs::tempo))
    {
        // nullptr: tempo changes made in the field go to no undo manager.
        tempoField = std::make_unique<NumberField> (*tempo, nullptr);
        tempoField->setTooltip ("Drag, type or step. Used when Tempo is Manual, or when no host tempo exists.");
        addAndMakeVisible (*tempoField);
    }

    addAndMakeVisible (bypassToggle);

    midiOutToggle.setButtonText ("MIDI out");
    midiOutToggle.setTooltip ("Send the gate as MIDI notes (C3) to drive other plugins");
    addAndMakeVisible (midiOutToggle);

    auto& state = processorRef.parameters;
    // Each attachment sets its control from the parameter when made, and from then on keeps the
    // two in step both ways.
    midiOutAttachment = std::make_unique<ButtonAttachment> (state, ParamIDs::midiOut, midiOutToggle);
    cycleAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIDs::cycle, cycleBox);
    auditionAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIDs::audition, auditionBox);
    syncAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIDs::sync, syncBox);
    triggerAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIDs::trigger, triggerBox);
    evolveAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIDs::evolve, evolveBox);
    bypassAttachment = std::make_unique<ButtonAttachment> (state, ParamIDs::bypass, bypassToggle);

    // The first layout ran at setSize, before the tempo field existed.
    resized();

    // Taken before the timer starts, so the first tick does not reload the text the field got
    // above.
    seenChangeCounter = processorRef.changeCounter.load();
    startTimer (33);
}

PelmorEditor::~PelmorEditor()
{
    // No tick may come once the editor's members start to go.
    stopTimer();
    // The host may have destroyed the window already: menus closed now hand nothing back.
    focusKeeper.stop();
    lookAndFeel.onMenuWindow = nullptr;
    // A menu still open would go on drawing with the look and feel that goes below.
    if (mutationMenuOpen)
        juce::PopupMenu::dismissAllActiveMenus();
    presetBox.hidePopup();
    // An open save dialog outlives the editor (its answer is then ignored), but not the look
    // and feel it was drawn with.
    if (saveDialog != nullptr)
        saveDialog->setLookAndFeel (nullptr);
    // Last, once every menu and dialog has let go of lookAndFeel.
    setLookAndFeel (nullptr);
}

void PelmorEditor::loadLogos (const void* makerData, size_t makerSize, const void* productData, size_t productSize)
{
    // createFromImageData gives null for data it cannot read; paintBackground then draws the
    // product name as text and leaves out the maker logo.
    makerLogo = juce::Drawable::createFromImageData (makerData, makerSize);
    productLogo = juce::Drawable::createFromImageData (productData, productSize);
    // Forgets the background drawn so far, so the next paint draws it with the new logos.
    background.forget();
    repaint();
}

void PelmorEditor::makeKnob (juce::Slider& slider, juce::Label& label, const juce::String& text,
                             const char* parameterID, std::unique_ptr<SliderAttachment>& attachment)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 76, 18);
    // The knob sweeps from 1.2π to 2.8π, 288 degrees with the gap at the bottom, and stops at both
    // ends instead of wrapping round.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    addAndMakeVisible (slider);

    addCaption (label, text, 13.0f, juce::Justification::centred);
    // The attachment comes last and sets the slider's range and value from the parameter.
    attachment = std::make_unique<SliderAttachment> (processorRef.parameters, parameterID, slider);
}

void PelmorEditor::makeChoice (juce::ComboBox& box, juce::Label& label, const juce::String& text, const juce::StringArray& items)
{
    // Item ids start at 1 because 0 means nothing selected in a ComboBox.
    box.addItemList (items, 1);
    addAndMakeVisible (box);

    addCaption (label, text, 14.0f, juce::Justification::centredLeft);
}

void PelmorEditor::addCaption (juce::Label& label, const juce::String& text, float height, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (fontOfHeight (height));
    label.setColour (juce::Label::textColourId, Palette::muted);
    label.setJustificationType (justification);
    addAndMakeVisible (label);
}

void PelmorEditor::paint (juce::Graphics& g)
{
    visibility.painted();
    background.paint (g, getWidth(), getHeight(), 0, true, [this] (juce::Graphics& b)
                      { paintBackground (b); });
}

void PelmorEditor::paintBackground (juce::Graphics& g)
{
    g.fillAll (Palette::background);

    // The boxes depend on whether productLogo loaded, giving room for either the logo or the text
    // fallback.
    const auto boxes = layoutHeaderLogos (getWidth(), getHeight(), productLogo != nullptr);
    const auto centredLeft = juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid;
    const auto centredRight = juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid;

    if (productLogo != nullptr)
    {
        productLogo->drawWithin (g, boxes.product.toFloat(), centredLeft, 1.0f);
    }
    else
    {
        g.setColour (Palette::ink);
        g.setFont (lookAndFeel.makeFont (17.0f));
        g.drawText ("Pelmor", boxes.product, juce::Justification::centredLeft, true);
    }

    if (makerLogo != nullptr)
        makerLogo->drawWithin (g, boxes.maker.toFloat(), centredRight, 0.9f);
}

bool PelmorEditor::keyPressed (const juce::KeyPress& key)
{
    // Only Escape is ever claimed; any other key returns false and goes on to the parent.
    return key.getKeyCode() == juce::KeyPress::escapeKey && closePanelOnEscape (key.getModifiers());
}

bool PelmorEditor::closePanelOnEscape (juce::ModifierKeys mods)
{
    // Escape with Shift, Ctrl or Alt, or with the panel shut, is left unclaimed for others.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || ! notationPanel.isVisible())
        return false;
    // sendNotification runs helpButton.onClick, which hides the panel.
    helpButton.setToggleState (false, juce::sendNotification);
    return true;
}

void PelmorEditor::resized()
{
    const auto l = layoutEditor (getWidth(), getHeight());

    bypassToggle.setBounds (l.bypassToggle);
    midiOutToggle.setBounds (l.midiOutToggle);
    patternEditor.setBounds (l.patternEditor);
    helpButton.setBounds (l.helpButton);
    undoButton.setBounds (l.undoButton);
    dnaButton.setBounds (l.dnaButton);
    presetBox.setBounds (l.presetBox);
    errorLabel.setBounds (l.errorLabel);
    view.setBounds (l.view);
    notationPanel.setBounds (l.notationPanel);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobLabels[i].setBounds (l.knobLabels[i]);
        knobs[i].setBounds (l.knobs[i]);
    }
    driftVaryToggle.setBounds (l.driftVaryToggle);

    // The sixth row pairs the BPM caption with tempoField, which may be null; its box is then left
    // unplaced.
    const std::array<std::pair<juce::Label*, juce::Component*>, 6> rows{ {
        { &cycleLabel, &cycleBox },
        { &auditionLabel, &auditionBox },
        { &syncLabel, &syncBox },
        { &triggerLabel, &triggerBox },
        { &evolveLabel, &evolveBox },
        { &bpmLabel, tempoField.get() },
    } };
    for (size_t r = 0; r < rows.size(); ++r)
    {
        rows[r].first->setBounds (l.choiceLabels[r]);
        if (rows[r].second != nullptr)
            rows[r].second->setBounds (l.choiceBoxes[r]);
    }
}

void PelmorEditor::refreshFromProcessor()
{
    // Runs after every change made from here (undo, mutation, preset) and from the timer;
    // recording changeCounter marks the change as seen, so the timer does not load it again.
    patternEditor.setText (processorRef.getPatternText(), false);
    presetBox.setSelectedId (0, juce::dontSendNotification);
    seenChangeCounter = processorRef.changeCounter.load();
}

void PelmorEditor::mutateWith (int kind)
{
    // mutate returns false when nothing of that kind fits; the text then stays as it was and a
    // notice shows for 1800 ms.
    if (processorRef.mutate (kind))
    {
        refreshFromProcessor();
        // The flash fades by 0.08 a tick, about 13 ticks or 0.4 s at 33 ms.
        flash = 1.0f;
        return;
    }
    // The timer shows this notice only while no parse error takes the status line.
    notice = nothingFitsNotice (kind);
    noticeUntilMs = juce::Time::currentTimeMillis() + 1800;
}

void PelmorEditor::showMutationMenu()
{
    auto menu = makeMutationMenu();
    // Only the presets box gives its menu the editor's look by itself.
    menu.setLookAndFeel (&lookAndFeel);
    mutationMenuOpen = true;
    // The kind is the item id minus one, so 0, the result of a dismissed menu, mutates nothing.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&dnaButton),
                        [editor = juce::Component::SafePointer<PelmorEditor> (this)] (int result)
                        {
                            // The editor may have closed while the menu was up; the SafePointer is
                            // then null.
                            if (editor == nullptr)
                                return;
                            editor->mutationMenuOpen = false;
                            if (result >= 1)
                                editor->mutateWith (result - 1);
                        });
}

void PelmorEditor::timerCallback()
{
    processorRef.engine.releaseRetired();
    // Nobody sees a minimised or hidden window: it paints nothing, and shows the state
    // of the moment when it comes back. Asked only when there is something to paint.
    visibility.tick();
    const auto seen = [this]
    { return visibility.canBeSeen(); };

    undoButton.setEnabled (! processorRef.undoHistory.empty());

    // While the pattern field has the keyboard, its text is not replaced under the typing; the
    // change stays unseen and is loaded on the first tick after the field lets go.
    if (processorRef.changeCounter.load() != seenChangeCounter && ! patternEditor.hasKeyboardFocus (true))
        refreshFromProcessor();

    if (flash > 0.0f)
    {
        flash = juce::jmax (0.0f, flash - 0.08f);
        dnaButton.flash = flash;
        // The flash still fades and reaches the view while hidden; only the button's repaint waits
        // for a visible window.
        if (seen())
            dnaButton.repaint();
        view.flash = flash;
    }

    // shownPattern only observes, so the loop length is worked out once for each new pattern
    // object, not on every tick.
    if (auto pattern = processorRef.currentPattern; pattern != nullptr && pattern != shownPattern.lock())
    {
        shownPattern = pattern;
        view.loopCycles = vessaro::loopLength (*pattern);
    }

    // Dimmed only when Tempo is set to Host and the host actually supplies a tempo; otherwise the
    // field's value is the one used.
    const bool dim = syncBox.getSelectedId() == syncHostItemId && processorRef.bpmFromHost.load (std::memory_order_relaxed);
    if (tempoField != nullptr && tempoField->dimmed != dim)
    {
        tempoField->dimmed = dim;
        // Dimming also turns off its mouse input, so no drag, click or wheel reaches it; its own
        // dimmed checks cover the keys.
        tempoField->setInterceptsMouseClicks (! dim, ! dim);
        tempoField->repaint();
    }

    // One line, in this order of priority: a parse error in red, then a live notice in muted ink,
    // else nothing.
    if (processorRef.parseErrorPosition >= 0)
    {
        errorLabel.setColour (juce::Label::textColourId, Palette::error);
        errorLabel.setText (errorLineText (processorRef.parseErrorMessage, processorRef.getPatternText(), processorRef.parseErrorPosition),
                            juce::dontSendNotification);
    }
    else if (juce::Time::currentTimeMillis() < noticeUntilMs)
    {
        errorLabel.setColour (juce::Label::textColourId, Palette::muted);
        errorLabel.setText (notice, juce::dontSendNotification);
    }
    else
    {
        errorLabel.setText ({}, juce::dontSendNotification);
    }

    view.refresh (seen);
}

void PelmorEditor::rebuildPresetMenu()
{
    // Cleared without notification, so a rebuild never reaches presetBoxChanged.
    presetBox.clear (juce::dontSendNotification);
    fillPresetMenu (*presetBox.getRootMenu(), factoryPresets(), processorRef.userPresets);
}

void PelmorEditor::presetBoxChanged()
{
    const auto id = presetBox.getSelectedId();
    const auto& factory = factoryPresets();
    // Maps the menu id to an action and, for presets, an index into the factory or the user list.
    const auto choice = presetChoiceFor (id, factory.size(), processorRef.userPresets.size());

    switch (choice.kind)
    {
    case PresetChoice::save:
        // Save and Show folder are actions, not states: the box goes back to showing no selection.
        presetBox.setSelectedId (0, juce::dontSendNotification);
        promptSavePreset();
        break;

    case PresetChoice::showFolder:
    {
        presetBox.setSelectedId (0, juce::dontSendNotification);
        const auto folder = userPresetsFolder();
        // Created first, so the folder can be revealed even before any preset was saved.
        folder.createDirectory();
        folder.revealToUser();
        break;
    }

    case PresetChoice::factoryPreset:
    case PresetChoice::userPreset:
    {
        // A copy: nothing the processor does may pull the preset from under us.
        const auto preset = choice.kind == PresetChoice::factoryPreset ? factory[(size_t)choice.index]
                                                                       : processorRef.userPresets[(size_t)choice.index];
        processorRef.applyPreset (preset);
        refreshFromProcessor();
        // refreshFromProcessor cleared the selection; the applied preset's id is set back without
        // notifying, so it is not applied twice.
        presetBox.setSelectedId (id, juce::dontSendNotification);
        break;
    }

    case PresetChoice::nothing:
        break;
    }
}

void PelmorEditor::promptSavePreset()
{
    // Created with new and handed to the modal manager below, which deletes it when it is
    // dismissed.
    auto* window = new juce::AlertWindow ("Save preset", "Name this pattern and its settings.", juce::MessageBoxIconType::NoIcon);
    window->setLookAndFeel (&lookAndFeel);
    // Kept so the destructor can detach the look and feel from a dialog that is still open.
    saveDialog = window;
    window->addTextEditor ("name", {}, "Name", false);
    // The name is what the user came to type: it takes the keyboard as the dialog
    // is activated, whenever the window manager does that.
    if (auto* field = window->getTextEditor ("name"))
        field->setExplicitFocusOrder (1);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Asynchronous: the answer arrives later through the callback, possibly after the editor is
    // gone.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [editor = juce::Component::SafePointer<PelmorEditor> (this),
                                  dialog = juce::Component::SafePointer<juce::AlertWindow> (window)] (int result)
                                 {
                                     // Either SafePointer is null once its object has been
                                     // deleted; the answer is then dropped.
                                     if (editor == nullptr || dialog == nullptr)
                                         return;
                                     editor->savePresetAnswered (result, dialog->getTextEditorContents ("name"));
                                 }),
                             true);
}

void PelmorEditor::savePresetAnswered (int result, const juce::String& rawName)
{
    const auto name = rawName.trim();
    // Result 1 is the Save button; Cancel, Escape, and a blank or all-space name save nothing.
    if (result != 1 || name.isEmpty())
        return;

    // A failed save leaves the list and the menu as they were.
    if (! saveUserPreset (processorRef.makeUserPreset (name)))
        return;

    // The user list is reloaded and the menu rebuilt, so the new preset appears in it.
    processorRef.userPresets = loadUserPresets();
    rebuildPresetMenu();
    const auto& users = processorRef.userPresets;
    // Only the first maxListedUsers presets have menu ids, from firstUser upward; the one with the
    // new name is shown as selected without being applied again, and if several share that name
    // the last one listed wins.
    for (size_t i = 0; i < users.size() && i < (size_t)PresetMenuIds::maxListedUsers; ++i)
        if (users[i].name == name)
            presetBox.setSelectedId (PresetMenuIds::firstUser + (int)i, juce::dontSendNotification);
}
