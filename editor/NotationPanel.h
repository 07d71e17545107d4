// The notation help overlay: one row per construct (syntax and meaning), the
// hovered row's example at the bottom, a click loads it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class NotationPanel : public juce::Component
{
public:
    struct Row
    {
        juce::String syntax;
        juce::String meaning;
        juce::String example;
    };

    // Message thread. Reads the embedded table.
    NotationPanel();
    // Message thread. With rows of its own (tests, other tables).
    explicit NotationPanel (std::vector<Row> rows);
    ~NotationPanel() override;

    // Message thread: a row was clicked; its example is the argument.
    std::function<void (const juce::String&)> onPick;
    // Message thread: the Close button, or a click outside every row.
    std::function<void()> onClose;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Layout, in the panel's own coordinates.
    juce::Rectangle<float> rowBounds (int index) const;
    juce::Rectangle<float> closeBounds() const;
    int rowAt (juce::Point<int> position) const; // -1: no row

    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getHoverRow() const noexcept { return hoverRow; }
    bool isCloseHovered() const noexcept { return closeHovered; }

    // Text heights of a row's two columns, from the row's height. Pure.
    static float syntaxFontHeight (float rowHeight) noexcept;
    static float meaningFontHeight (float rowHeight) noexcept;

    // The rows of a notation table in JSON; none for text that is not one. Pure.
    static std::vector<Row> parseRows (const juce::String& json);

private:
    std::vector<Row> rows;
    int hoverRow = -1;
    bool closeHovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotationPanel)
};
