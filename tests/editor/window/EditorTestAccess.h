// Lets the editor window's tests run its timer tick by hand and reach its
// controls, as a user's clicks and the message thread would; only tests include this.
#pragma once

#include "PelmorEditor.h"

struct EditorTestAccess
{
    explicit EditorTestAccess (PelmorEditor& e) : editor (e) {}

    void tick() { editor.timerCallback(); }
    void stopRefresh() { editor.stopTimer(); }
    void mutateWith (int kind) { editor.mutateWith (kind); }
    void savePresetAnswered (int result, const juce::String& name) { editor.savePresetAnswered (result, name); }
    void loadLogos (const juce::MemoryBlock& maker, const juce::MemoryBlock& product)
    {
        editor.loadLogos (maker.getData(), maker.getSize(), product.getData(), product.getSize());
    }
    void endNotice() { editor.noticeUntilMs = 0; }

    bool hasMakerLogo() const { return editor.makerLogo != nullptr; }
    bool hasProductLogo() const { return editor.productLogo != nullptr; }

    juce::TextEditor& patternEditor() { return editor.patternEditor; }
    HelpButton& helpButton() { return editor.helpButton; }
    UndoButton& undoButton() { return editor.undoButton; }
    DnaButton& dnaButton() { return editor.dnaButton; }
    juce::ComboBox& presetBox() { return editor.presetBox; }
    juce::Label& errorLabel() { return editor.errorLabel; }
    PelmorView& view() { return editor.view; }
    NotationPanel& notationPanel() { return editor.notationPanel; }
    juce::TooltipWindow& tooltipWindow() { return editor.tooltipWindow; }
    std::array<juce::Slider, 8>& knobs() { return editor.knobs; }
    std::array<juce::Label, 8>& knobLabels() { return editor.knobLabels; }
    juce::ToggleButton& midiOutToggle() { return editor.midiOutToggle; }
    juce::ToggleButton& driftVaryToggle() { return editor.driftVaryToggle; }
    juce::ToggleButton& bypassToggle() { return editor.bypassToggle; }
    juce::ComboBox& cycleBox() { return editor.cycleBox; }
    juce::ComboBox& auditionBox() { return editor.auditionBox; }
    juce::ComboBox& syncBox() { return editor.syncBox; }
    juce::ComboBox& triggerBox() { return editor.triggerBox; }
    juce::ComboBox& evolveBox() { return editor.evolveBox; }
    juce::Label& cycleLabel() { return editor.cycleLabel; }
    juce::Label& auditionLabel() { return editor.auditionLabel; }
    juce::Label& syncLabel() { return editor.syncLabel; }
    juce::Label& triggerLabel() { return editor.triggerLabel; }
    juce::Label& evolveLabel() { return editor.evolveLabel; }
    juce::Label& bpmLabel() { return editor.bpmLabel; }
    NumberField* tempoField() { return editor.tempoField.get(); }
    float flash() const { return editor.flash; }

    // Ticks between two questions of whether the window can be seen, while it was seen.
    static constexpr int ticksBetweenVisibilityLooks = VisibilityWatch::ticksBetweenLooks;

    // Paints of the pattern view since the editor was made.
    int viewPaints() const { return editor.view.paintCount; }
    // Whether the view's last paint drew what a paint would draw now.
    bool viewShowsTheCurrentState() const
    {
        auto now = std::make_unique<PelmorView::Frame>();
        editor.view.readFrame (*now);
        return editor.view.changedArea (*now, *editor.view.shown).isEmpty();
    }

    PelmorEditor& editor;
};
