/*
 * Edits one ranged parameter through a juce::ParameterAttachment: the attachment's callback stores
 * each plain value the parameter reports and repaints, and every change made here goes back
 * through the attachment as a host gesture. A press on the right-hand arrows steps at once; a
 * press elsewhere opens a gesture that a vertical drag feeds and mouseUp closes, and a press that
 * never moved more than 2 px opens the inline TextEditor instead. That editor exists only while
 * typing: Return or focus loss applies its text, Escape drops it, and commitEditor unhooks and
 * removes it.
 */
#include "NumberField.h"

#include "VessaroLookAndFeel.h"

#include <cmath>

NumberField::NumberField (juce::RangedAudioParameter& p, juce::UndoManager* undoManager)
    : parameter (p),
      attachment (
          p,
          [this] (float v)
          {
              value = v;
              repaint();
          },
          undoManager)
{
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    // Delivers the parameter's current value at once, so value holds it before the first paint
    // instead of its initial 0.
    attachment.sendInitialUpdate();
}

NumberField::~NumberField()
{
    // Closed in the middle of a drag: a gesture left open keeps the host's automation in touch mode.
    if (dragging)
        attachment.endGesture();

    // The editor's focus loss on the way out must not come back to a field being destroyed.
    if (editor != nullptr)
        editor->removeListener (this);
    editor.reset();
}

float NumberField::usableValue() const
{
    if (std::isfinite (value))
        return value;
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}

float NumberField::stepSize() const
{
    if (dynamic_cast<juce::AudioParameterInt*> (&parameter) != nullptr
        || dynamic_cast<juce::AudioParameterChoice*> (&parameter) != nullptr)
        return 1.0f;

    const auto& range = parameter.getNormalisableRange();
    if (range.interval > 0.0f)
        return range.interval;
    // No interval: a hundredth of the range, so a 20 to 300 range with interval 0 steps by 2.8.
    return (range.end - range.start) / 100.0f;
}

juce::String NumberField::valueText() const
{
    return parameter.getText (parameter.convertTo0to1 (usableValue()), 0);
}

juce::Rectangle<float> NumberField::upArrowArea() const
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto aw = juce::jmin (w, 22.0f);
    return { w - aw, 0.0f, aw, h / 2.0f };
}

juce::Rectangle<float> NumberField::downArrowArea() const
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto aw = juce::jmin (w, 22.0f);
    return { w - aw, h / 2.0f, aw, h / 2.0f };
}

juce::Rectangle<int> NumberField::editorBounds() const
{
    return { 4, 3, juce::jmax (getWidth() - 30, 0), juce::jmax (getHeight() - 6, 0) };
}

void NumberField::stepBy (int direction)
{
    const auto& range = parameter.getNormalisableRange();
    // Clamped to the range, so at either end further steps resend the end value.
    const auto newValue = juce::jlimit (range.start, range.end, usableValue() + (float)direction * stepSize());
    attachment.setValueAsCompleteGesture (newValue);
}

void NumberField::mouseDown (const juce::MouseEvent& e)
{
    // While typing, presses on the field itself, arrows included, do nothing; the open editor gets
    // its own clicks.
    if (editor != nullptr)
        return;

    // Only a field on the screen can hold the focus (a snapshot or a test has none).
    if (isShowing())
        grabKeyboardFocus();
    dragMoved = false;

    // Arrows act on the press and start no drag, so mouseUp finds dragging false and opens no
    // editor.
    if (upArrowArea().contains (e.position))
    {
        stepBy (1);
        return;
    }
    if (downArrowArea().contains (e.position))
    {
        stepBy (-1);
        return;
    }

    dragStartValue = usableValue();
    dragging = true;
    dragStartY = e.y;
    // The gesture opens on every plain press, even one that ends as a click with no value change.
    attachment.beginGesture();
}

void NumberField::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto dy = dragStartY - e.y;
    // A 2 px dead zone; once passed, dragMoved stays true for the rest of the drag, even if the
    // mouse comes back.
    if (std::abs (dy) > 2)
        dragMoved = true;
    if (! dragMoved)
        return;

    const auto& range = parameter.getNormalisableRange();
    // Distance counts from the press, upward positive, against the value at the press. Example: a
    // 20 to 300 range dragged 50 px up adds 50 * 280 / 200 = 70; with Shift held, 7.
    const auto pixelsForFullRange = e.mods.isShiftDown() ? 2000.0f : 200.0f;
    const auto newValue = juce::jlimit (range.start, range.end,
                                        dragStartValue + (float)dy * (range.end - range.start) / pixelsForFullRange);
    attachment.setValueAsPartOfGesture (range.snapToLegalValue (newValue));
}

void NumberField::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    // The gesture closes before the editor may open, so a typed value arrives as a separate
    // gesture.
    attachment.endGesture();
    dragging = false;
    if (! dragMoved)
        showEditor();
}

void NumberField::mouseDoubleClick (const juce::MouseEvent&)
{
    if (editor == nullptr)
        showEditor();
}

void NumberField::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (editor != nullptr || dimmed)
        return;
    // Only the sign of deltaY counts: each wheel event is one step, whatever its size.
    if (wheel.deltaY > 0.0f)
        stepBy (1);
    else if (wheel.deltaY < 0.0f)
        stepBy (-1);
}

void NumberField::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();

    g.setColour (dimmed ? Palette::panel : Palette::raised);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);

    if (editor == nullptr)
    {
        if (hasKeyboardFocus (true))
        {
            g.setColour (Palette::amber.withAlpha (0.6f));
            g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (w - 1.5f, 0.0f), juce::jmax (h - 1.5f, 0.0f), 8.0f, 1.0f);
        }

        g.setColour (dimmed ? Palette::muted : Palette::ink);
        g.setFont (fontOfHeight (14.0f));
        // The text runs from 10 px to 22 px short of the right edge, leaving the arrow column
        // free.
        g.drawText (valueText(), juce::Rectangle<float> (10.0f, 0.0f, juce::jmax (juce::jmax (w - 22.0f, 0.0f) - 10.0f, 0.0f), h),
                    juce::Justification::centred, true);
    }

    g.setColour (Palette::muted.withAlpha (dimmed ? 0.3f : 0.7f));
    const auto up = upArrowArea().getCentre();
    const auto down = downArrowArea().getCentre();
    juce::Path arrows;
    arrows.addTriangle (up.x - 3.5f, up.y + 2.0f, up.x + 3.5f, up.y + 2.0f, up.x, up.y - 2.5f);
    arrows.addTriangle (down.x - 3.5f, down.y - 2.0f, down.x + 3.5f, down.y - 2.0f, down.x, down.y + 2.5f);
    g.fillPath (arrows);
}

bool NumberField::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key to the parent components, which then get their turn at it.
    if (editor != nullptr || dimmed)
        return false;

    if (key == juce::KeyPress (juce::KeyPress::upKey))
        stepBy (1);
    else if (key == juce::KeyPress (juce::KeyPress::downKey))
        stepBy (-1);
    else if (key == juce::KeyPress (juce::KeyPress::returnKey) || key == juce::KeyPress (juce::KeyPress::spaceKey))
        showEditor();
    else
        return false;
    return true;
}

void NumberField::resized()
{
    if (editor != nullptr)
        editor->setBounds (editorBounds());
}

void NumberField::focusGained (FocusChangeType)
{
    repaint();
}

void NumberField::focusLost (FocusChangeType)
{
    repaint();
}

void NumberField::showEditor()
{
    if (dimmed || editor != nullptr)
        return;

    editor = std::make_unique<juce::TextEditor> (juce::String());
    editor->setFont (fontOfHeight (14.0f));
    editor->setJustification (juce::Justification::centred);
    editor->setIndents (2, 0);
    // Prefilled with the shown text; select-all on focus lets the first keystroke replace it.
    editor->setText (valueText(), false);
    editor->setSelectAllWhenFocused (true);
    editor->addListener (this);
    addAndMakeVisible (*editor);
    editor->setBounds (editorBounds());
    if (isShowing())
        editor->grabKeyboardFocus();
    repaint();
}

void NumberField::commitEditor (bool apply)
{
    if (editor == nullptr)
        return;

    const auto text = editor->getText().trim();

    // Unhooked before it leaves, so the focus loss its removal causes does not come back here.
    std::unique_ptr<juce::TextEditor> closing (std::move (editor));
    closing->removeListener (this);
    // editor is already null here, so a commitEditor reached again during the removal returns at
    // once; closing deletes the TextEditor when this function returns.
    removeChildComponent (closing.get());

    // Empty or all-space text closes without a change, as Escape does.
    if (apply && text.isNotEmpty())
    {
        const auto& range = parameter.getNormalisableRange();
        // getValueForText gives a normalised value; mapped to plain and clamped, a typed 500 in a
        // 20 to 300 range becomes 300.
        const auto plain = parameter.convertFrom0to1 (parameter.getValueForText (text));
        // "nan" reads as a number too; it changes nothing rather than reach the parameter.
        if (std::isfinite (plain))
            attachment.setValueAsCompleteGesture (juce::jlimit (range.start, range.end, plain));
    }

    repaint();
}

// Nothing happens while typing; the text is read only when the editor closes.
void NumberField::textEditorTextChanged (juce::TextEditor&) {}

void NumberField::textEditorReturnKeyPressed (juce::TextEditor&)
{
    commitEditor (true);
}

void NumberField::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    commitEditor (false);
}

void NumberField::textEditorFocusLost (juce::TextEditor&)
{
    // Clicking elsewhere keeps what was typed, as Return does.
    commitEditor (true);
}
