// The three self-drawn buttons of the editor's top row: Mutate (with its menu
// zone), Undo and Help.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Mutate: a left click on the main part mutates; a right click anywhere, or a
// press on the rightmost 26 px (the arrow), asks for the menu of kinds instead.
class DnaButton : public juce::Button
{
public:
    explicit DnaButton (const juce::String& text = {});
    ~DnaButton() override;

    // Width of the arrow zone at the right edge.
    static constexpr int menuZoneWidth = 26;

    // Message thread: called when a press asks for the menu; empty until set.
    std::function<void()> onMenu;
    // Message thread: 0 to 1, the fading amber outline after a mutation.
    float flash = 0.0f;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Whether a press at x (in the button's own pixels) asks for the menu. Pure.
    static bool isMenuPress (float x, int width, bool rightButton) noexcept;

private:
    // The current press opened the menu, so its release must not click.
    bool menuPress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DnaButton)
};

// Undo: a circular arrow, grey while there is nothing to undo.
class UndoButton : public juce::Button
{
public:
    explicit UndoButton (const juce::String& text = {});

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoButton)
};

// Help: a "?" that turns amber while its toggle state is on.
class HelpButton : public juce::Button
{
public:
    explicit HelpButton (const juce::String& text = {});

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpButton)
};

// The face every one of the three buttons shares: line while pressed, raised
// brightened while the mouse is over it, else raised. Pure.
juce::Colour buttonFaceColour (bool highlighted, bool down);
