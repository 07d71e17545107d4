// A compact numeric control bound to one parameter (the manual tempo): drag,
// step with the arrows, the keys or the wheel, or click to type a value.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class NumberField : public juce::Component,
                    public juce::SettableTooltipClient,
                    private juce::TextEditor::Listener
{
public:
    // Message thread. The undo manager may be null.
    NumberField (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager);
    ~NumberField() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    // The focus outline follows the keyboard focus.
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    // Message thread: one step up (+1) or down (-1), as one host gesture.
    void stepBy (int direction);
    // Message thread: opens the inline text editor (not while dimmed).
    void showEditor();
    // Message thread: closes the inline editor, applying its text when asked.
    void commitEditor (bool apply);

    // The size of one step: the range's interval, else a hundredth of the range;
    // 1 for whole-number and choice parameters.
    float stepSize() const;
    // The value's text as the parameter gives it; a non-finite value shows the
    // parameter's default instead.
    juce::String valueText() const;
    juce::Rectangle<float> upArrowArea() const;
    juce::Rectangle<float> downArrowArea() const;
    juce::Rectangle<int> editorBounds() const;

    // The plain value last delivered by the parameter. Message thread.
    float getValue() const noexcept { return value; }
    // The inline editor while typing, else null. Message thread.
    juce::TextEditor* getInlineEditor() const noexcept { return editor.get(); }

    // Written by the editor's timer: the value is not in use (host tempo).
    bool dimmed = false;

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    // `value`, or the parameter's default while `value` is not a finite number.
    float usableValue() const;

    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    float value = 0.0f;
    std::unique_ptr<juce::TextEditor> editor;
    bool dragging = false;
    bool dragMoved = false;
    float dragStartValue = 0.0f;
    int dragStartY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumberField)
};
