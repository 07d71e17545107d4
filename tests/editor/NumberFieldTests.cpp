/*
 * Drives a NumberField bound to the processor's tempo parameter with mouse, wheel, key and focus
 * calls made directly, then checks both the parameter and the field. FieldRig builds a new
 * processor and field for each case, so no state carries from one case to the next. Table-driven
 * cases cover several areas: stepping, dragging and clamping to the 40–240 range; the inline text
 * editor and its commit rules; dimmed and busy states; drawing; repaints on focus change; host
 * gestures when the field is destroyed mid-press; and how the step size follows the parameter's
 * range.
 */
#include "EditorTestKit.h"
#include <limits>
#include "NumberField.h"
#include "PelmorProcessor.h"
#include "ProcessorHarness.h"
#include "VessaroLookAndFeel.h"

using editortest::mouseAt;
using editortest::near;

namespace
{
// A tempo field as the editor makes it: 126 x 32, bound to "tempo", no undo manager.
struct FieldRig
{
    // Members initialise in declaration order. So processor exists before tempo looks up its
    // parameter, and tempo exists before field binds to it. Reordering the fields below would
    // break this.
    FieldRig()
        : tempo (*processor.parameters.getParameter ("tempo")),
          field (tempo, nullptr)
    {
        field.setSize (126, 32);
        field.setVisible (true);
    }

    // Converts bpm to the normalised value the parameter stores, and tempoNow converts back, so
    // both sides of every check are in bpm.
    void setTempo (float bpm) { tempo.setValueNotifyingHost (tempo.convertTo0to1 (bpm)); }
    float tempoNow() const { return tempo.convertFrom0to1 (tempo.getValue()); }

    // A press and a release at one point with no drag between them. On the arrows this steps the
    // value; elsewhere it opens the inline editor (see TypedValues).
    void click (juce::Point<float> at)
    {
        field.mouseDown (mouseAt (field, at));
        field.mouseUp (mouseAt (field, at));
    }

    // Sends one mouseDrag per whole pixel from start toward start + dy, then releases at the end
    // point, passing start along with each drag and with the release. With |dy| below 1 no drag is
    // sent, so a dy of 0 is a bare press and release.
    void drag (float dy, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const juce::Point<float> start (40.0f, 16.0f);
        field.mouseDown (mouseAt (field, start, mods));
        for (float step = 1.0f; step <= std::abs (dy); ++step)
            field.mouseDrag (mouseAt (field, start.translated (0.0f, dy < 0 ? -step : step), mods, start));
        field.mouseUp (mouseAt (field, start.translated (0.0f, dy), mods, start));
    }

    // A single wheel event with only deltaY set. The cases show that each event steps once
    // whatever its size, and that a zero delta does not step.
    void wheel (float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        field.mouseWheelMove (mouseAt (field, { 40.0f, 16.0f }), details);
    }

    // Types into the open inline editor and presses a key there, as a user would.
    void type (const juce::String& text, int keyCode)
    {
        // If no editor is open this fails the current test instead of dereferencing null. An
        // ASSERT_ inside a void helper returns only from the helper, not from the test.
        auto* editor = field.getInlineEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, true);
        editor->keyPressed (juce::KeyPress (keyCode));
        // The text editor reports Return and Escape by a message to itself.
        for (int waited = 0; field.getInlineEditor() != nullptr && waited < 2000; waited += 10)
            pelmortest::runMessageLoop (10);
    }

    // Declared first so it is built before tempo and field and destroyed after them.
    PelmorProcessor processor;
    juce::RangedAudioParameter& tempo;
    NumberField field;
};

// Points at the right-hand end of the 126 x 32 field, beyond the editor's bounds (x 4 to 100). y 8
// is in the upper half and y 24 in the lower half.
const juce::Point<float> upArrow{ 115.0f, 8.0f };
const juce::Point<float> downArrow{ 115.0f, 24.0f };
} // namespace

TEST (NumberField, StepsDragsAndStops)
{
    // Shift has to be combined with the left-button flag, because drag sends these modifiers with
    // every event.
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    // Each case sets the tempo to start, runs act on a new rig and expects the given bpm. From the
    // numbers: arrows, wheel and the up/down keys move one 0.1 step. A plain drag moves 1 bpm per
    // pixel (10 px up: 120 → 130), and shift-drag moves 0.1 per pixel (120 → 121). A click at y
    // 16, the field's middle, counts as the down arrow. Every path stops at 40 and 240, so 230
    // dragged up 30 px ends at 240.
    const struct
    {
        const char* name;
        float start;
        std::function<void (FieldRig&)> act;
        float expected;
    } cases[] = {
        { "up arrow", 120.0f, [] (FieldRig& r)
          { r.click (upArrow); },
          120.1f },
        { "down arrow", 120.0f, [] (FieldRig& r)
          { r.click (downArrow); },
          119.9f },
        { "top edge of the down arrow", 120.0f, [] (FieldRig& r)
          { r.click ({ 104.0f, 16.0f }); },
          119.9f },
        { "wheel up, once per event", 120.0f, [] (FieldRig& r)
          { r.wheel (0.9f); },
          120.1f },
        { "wheel down", 120.0f, [] (FieldRig& r)
          { r.wheel (-0.01f); },
          119.9f },
        { "wheel without movement", 120.0f, [] (FieldRig& r)
          { r.wheel (0.0f); },
          120.0f },
        { "up key", 120.0f, [] (FieldRig& r)
          { EXPECT_TRUE (r.field.keyPressed (juce::KeyPress (juce::KeyPress::upKey))); },
          120.1f },
        { "down key", 120.0f, [] (FieldRig& r)
          { EXPECT_TRUE (r.field.keyPressed (juce::KeyPress (juce::KeyPress::downKey))); },
          119.9f },
        { "drag 10 px up", 120.0f, [] (FieldRig& r)
          { r.drag (-10.0f); },
          130.0f },
        { "drag 10 px down", 120.0f, [] (FieldRig& r)
          { r.drag (10.0f); },
          110.0f },
        { "shift-drag 10 px up", 120.0f, [&] (FieldRig& r)
          { r.drag (-10.0f, shift); },
          121.0f },
        { "drag past the top", 230.0f, [] (FieldRig& r)
          { r.drag (-30.0f); },
          240.0f },
        { "drag past the bottom", 45.0f, [] (FieldRig& r)
          { r.drag (30.0f); },
          40.0f },
        { "up arrow at the top", 240.0f, [] (FieldRig& r)
          { r.click (upArrow); },
          240.0f },
        { "down arrow at the bottom", 40.0f, [] (FieldRig& r)
          { r.click (downArrow); },
          40.0f },
    };
    // The parameter and the field's own value are checked separately, so the field must reflect
    // the change it made. No path here may leave the inline editor open.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FieldRig rig;
        rig.setTempo (c.start);
        c.act (rig);
        EXPECT_NEAR (rig.tempoNow(), c.expected, 1e-3);
        EXPECT_NEAR (rig.field.getValue(), c.expected, 1e-3);
        EXPECT_EQ (rig.field.getInlineEditor(), nullptr);
    }
}

TEST (NumberField, APressThatBarelyMovesOpensTheEditor)
{
    // jitter is the vertical distance moved while pressed. A move of 2 px either way still counts
    // as a click: it opens the editor and leaves the value alone. A move of 3 px is a drag that
    // moves the tempo 3 bpm (120 → 117 when moved down).
    const struct
    {
        float jitter;
        bool opens;
        float expected;
    } cases[] = { { 2.0f, true, 120.0f }, { -2.0f, true, 120.0f }, { 3.0f, false, 117.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.jitter);
        FieldRig rig;
        rig.drag (c.jitter);
        EXPECT_EQ (rig.field.getInlineEditor() != nullptr, c.opens);
        EXPECT_NEAR (rig.tempoNow(), c.expected, 1e-3);
    }
}

TEST (NumberField, TypedValues)
{
    // Each case opens the editor with a click, types text and presses key. Return commits:
    // surrounding spaces and a unit suffix are accepted (97.5), and values beyond the range are
    // clamped (300 → 240). "abc" is expected to land on 40, the range's bottom. Blank text and
    // "nan" leave 120 alone, and Escape discards the typed 150.
    const struct
    {
        const char* text;
        int key;
        float expected;
    } cases[] = {
        { "150", juce::KeyPress::returnKey, 150.0f },
        { "  97.5 bpm ", juce::KeyPress::returnKey, 97.5f },
        { "300", juce::KeyPress::returnKey, 240.0f },
        { "abc", juce::KeyPress::returnKey, 40.0f },
        { "   ", juce::KeyPress::returnKey, 120.0f },
        { "nan", juce::KeyPress::returnKey, 120.0f },
        { "150", juce::KeyPress::escapeKey, 120.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + " " + juce::String (c.key));
        FieldRig rig;
        rig.click ({ 40.0f, 16.0f });
        ASSERT_NE (rig.field.getInlineEditor(), nullptr);
        // The editor opens holding the current value in its display form, and sits at (4, 3, 96,
        // 26), clear of the arrows on the right.
        EXPECT_EQ (rig.field.getInlineEditor()->getText(), "120 bpm");
        EXPECT_EQ (rig.field.getInlineEditor()->getBounds(), juce::Rectangle<int> (4, 3, 96, 26));
        rig.type (c.text, c.key);
        EXPECT_EQ (rig.field.getInlineEditor(), nullptr);
        // Closing must also take the editor out of the field's children.
        EXPECT_EQ (rig.field.getNumChildComponents(), 0);
        EXPECT_NEAR (rig.tempoNow(), c.expected, 1e-3);
    }
}

TEST (NumberField, FocusLossCommitsTheText)
{
    FieldRig rig;
    // Space with no modifiers opens the editor; commitEditor(true) then applies its text.
    EXPECT_TRUE (rig.field.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    ASSERT_NE (rig.field.getInlineEditor(), nullptr);
    rig.field.getInlineEditor()->setText ("150", false);
    rig.field.commitEditor (true);
    EXPECT_NEAR (rig.tempoNow(), 150.0f, 1e-3);

    // Nothing left open to commit twice.
    rig.field.commitEditor (true);
    EXPECT_NEAR (rig.tempoNow(), 150.0f, 1e-3);
}

TEST (NumberField, KeysWithModifiersAndWhileBusyAreNotItsOwn)
{
    // None of these presses may be claimed. A false return from keyPressed lets the key travel on
    // to other components, and the tempo and the editor must stay as they were.
    FieldRig rig;
    for (const auto mod : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        for (const auto key : { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
        {
            SCOPED_TRACE (juce::String (mod) + " " + juce::String (key));
            EXPECT_FALSE (rig.field.keyPressed (juce::KeyPress (key, juce::ModifierKeys (mod), 0)));
        }
    EXPECT_FALSE (rig.field.keyPressed (juce::KeyPress ('a')));
    EXPECT_NEAR (rig.tempoNow(), 120.0f, 1e-3);
    EXPECT_EQ (rig.field.getInlineEditor(), nullptr);

    // With the editor open, keys and the wheel belong to it.
    rig.field.showEditor();
    EXPECT_FALSE (rig.field.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    rig.wheel (1.0f);
    EXPECT_NEAR (rig.tempoNow(), 120.0f, 1e-3);
}

TEST (NumberField, DimmedRefusesWheelKeysAndTyping)
{
    // Neither the wheel, the up and Return keys, a double-click nor a direct showEditor call may
    // change the value or open an editor while dimmed.
    FieldRig rig;
    rig.field.dimmed = true;
    rig.wheel (1.0f);
    EXPECT_FALSE (rig.field.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FALSE (rig.field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    rig.field.mouseDoubleClick (mouseAt (rig.field, { 40.0f, 16.0f }));
    rig.field.showEditor();
    EXPECT_EQ (rig.field.getInlineEditor(), nullptr);
    EXPECT_NEAR (rig.tempoNow(), 120.0f, 1e-3);
}

TEST (NumberField, Drawing)
{
    // Paints into a 126 x 32 image and samples it. (8, 16) must show the box colour, and (115, 8)
    // the up arrow blended over the box at arrowAlpha. The text area from x 10 to 104 may differ
    // from the box only where text is drawn. When dimmed, the box turns to Palette::panel and the
    // arrows fade to alpha 77. While editing, the field draws no text of its own.
    const struct
    {
        const char* name;
        bool dimmed, editing;
        juce::Colour box;
        int arrowAlpha;
        bool text;
    } cases[] = {
        { "normal", false, false, Palette::raised, 179, true },
        { "dimmed", true, false, Palette::panel, 77, true },
        { "editing", false, true, Palette::raised, 179, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FieldRig rig;
        if (c.editing)
            rig.field.showEditor();
        rig.field.dimmed = c.dimmed;
        const auto image = editortest::picture (126, 32, [&] (juce::Graphics& g)
                                                { rig.field.paint (g); });
        EXPECT_TRUE (near (image.getPixelAt (8, 16), c.box));
        // The up arrow's middle: muted over the box at the arrow's alpha.
        const auto arrow = c.box.overlaidWith (Palette::muted.withAlpha ((juce::uint8)c.arrowAlpha));
        // The sampled colour is printed when the check fails.
        EXPECT_TRUE (near (image.getPixelAt (115, 8), arrow, 6)) << image.getPixelAt (115, 8).toDisplayString (true);
        const auto textPixels = editortest::countPixels (image.getClippedImage ({ 10, 0, 94, 32 }),
                                                         [&] (juce::Colour p)
                                                         { return ! near (p, c.box, 8); });
        EXPECT_EQ (textPixels > 0, c.text);
    }
}

TEST (NumberField, AValueThatIsNotANumberShowsAndStepsFromTheDefault)
{
    pelmortest::Rig rig;
    // The processor puts a non-finite value back to the default as soon as it is told of it;
    // the field must still cope with one set without telling anyone.
    auto& tempo = *rig.processor.parameters.getParameter ("tempo");
    tempo.setValue (std::numeric_limits<float>::quiet_NaN());
    NumberField field (tempo, nullptr);
    field.setSize (126, 32);
    ASSERT_FALSE (std::isfinite (field.getValue()));
    // With a non-finite value the field shows the default, 120 bpm, and one step up starts from
    // there, giving 120.1.
    EXPECT_EQ (field.valueText(), "120 bpm");
    field.stepBy (1);
    EXPECT_NEAR (tempo.convertFrom0to1 (tempo.getValue()), 120.1f, 1e-3);
}

namespace
{
// Counts the field's requests to be drawn again, as a window would receive them.
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (int& n) : count (n) {}
    void paint (juce::Graphics&) override {}
    // Whole and partial invalidations each count as one request, so count records every repaint
    // the field asks for.
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}
    // Refers to a test-owned int, which must stay alive until the component lets go of this image.
    int& count;
};

// Counts the host gestures the processor reports.
struct GestureCounter : juce::AudioProcessorListener
{
    // Registers on construction and unregisters on destruction, so it has to be destroyed before
    // the processor it listens to. Only gesture begins and ends are counted.
    explicit GestureCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureCounter() override { processor.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    juce::AudioProcessor& processor;
    int begins = 0, ends = 0;
};
} // namespace

// The outline follows the keyboard focus, so every change of focus draws the field again.
TEST (NumberField, FocusChangesRedrawTheOutline)
{
    const struct
    {
        const char* name;
        std::function<void (NumberField&)> change;
    } cases[] = {
        { "gained by Tab", [] (NumberField& f)
          { f.focusGained (juce::Component::focusChangedByTabKey); } },
        { "gained by a click", [] (NumberField& f)
          { f.focusGained (juce::Component::focusChangedByMouseClick); } },
        { "lost to a click elsewhere", [] (NumberField& f)
          { f.focusLost (juce::Component::focusChangedByMouseClick); } },
        { "lost by Tab", [] (NumberField& f)
          { f.focusLost (juce::Component::focusChangedByTabKey); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FieldRig rig;
        int repaints = 0;
        // The component takes ownership of the counter, and setting nullptr at the end deletes it
        // while repaints is still in scope.
        rig.field.setCachedComponentImage (new RepaintCounter (repaints));
        repaints = 0; // installing the counter draws once
        c.change (rig.field);
        EXPECT_GE (repaints, 1);
        rig.field.setCachedComponentImage (nullptr);
    }
}

// A field that goes while a press is held (the window closed mid-drag) ends the host
// gesture the press began, or the host's automation would stay in touch mode.
TEST (NumberField, DestroyedDuringAPressEndsItsGesture)
{
    const struct
    {
        const char* name;
        float dy; // 0: pressed, not moved
        bool release;
    } cases[] = {
        { "pressed", 0.0f, false },
        { "dragged up", -10.0f, false },
        { "dragged down", 10.0f, false },
        { "dragged and released", -10.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before gestures and field, so both are destroyed before it at the end of each
        // pass.
        PelmorProcessor processor;
        auto& tempo = *processor.parameters.getParameter ("tempo");
        GestureCounter gestures (processor);
        // Held in a unique_ptr so that reset can destroy it mid-press.
        auto field = std::make_unique<NumberField> (tempo, nullptr);
        field->setSize (126, 32);

        const juce::Point<float> start (40.0f, 16.0f);
        field->mouseDown (mouseAt (*field, start));
        for (float step = 1.0f; step <= std::abs (c.dy); ++step)
            field->mouseDrag (mouseAt (*field, start.translated (0.0f, c.dy < 0 ? -step : step), juce::ModifierKeys::leftButtonModifier, start));
        if (c.release)
            field->mouseUp (mouseAt (*field, start.translated (0.0f, c.dy), juce::ModifierKeys::leftButtonModifier, start));
        // The press alone begins a gesture, even with no movement; while the field lives, only a
        // release ends it.
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, c.release ? 1 : 0);

        // Destroying the field must send the missing end, and must not send a second one after a
        // release. The tempo keeps what the drag set at 1 bpm per pixel, so 10 px up gives 130.
        field.reset();
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_NEAR (tempo.convertFrom0to1 (tempo.getValue()), 120.0f - c.dy, 1e-3);
    }
}

TEST (NumberField, Snapshots)
{
    VessaroLookAndFeel lf;
    FieldRig rig;
    // Attached for the snapshots and detached again before lf goes out of scope.
    rig.field.setLookAndFeel (&lf);
    editortest::writeSnapshot (rig.field, "number-field");
    rig.field.dimmed = true;
    editortest::writeSnapshot (rig.field, "number-field-dimmed");
    rig.field.dimmed = false;
    rig.field.showEditor();
    editortest::writeSnapshot (rig.field, "number-field-editing");
    rig.field.commitEditor (false);
    rig.field.setLookAndFeel (nullptr);
}

namespace
{
// Holds parameters of every kind, as a host's processor would.
struct ParameterHolder : juce::AudioProcessor
{
    const juce::String getName() const override { return "holder"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Builds the parameter from the forwarded arguments and hands ownership to the processor
    // through addParameter. The returned reference stays valid as long as the holder lives.
    template <typename Parameter, typename... Args>
    Parameter& add (Args&&... args)
    {
        auto* p = new Parameter (std::forward<Args> (args)...);
        addParameter (p);
        return *p;
    }
};
} // namespace

TEST (NumberField, StepSizeFollowsTheParameter)
{
    ParameterHolder holder;
    auto& stepped = holder.add<juce::AudioParameterFloat> (juce::ParameterID ("a", 1), "a", juce::NormalisableRange<float> (40.0f, 240.0f, 0.1f), 120.0f);
    auto& smooth = holder.add<juce::AudioParameterFloat> (juce::ParameterID ("b", 1), "b", juce::NormalisableRange<float> (0.0f, 50.0f), 10.0f);
    auto& whole = holder.add<juce::AudioParameterInt> (juce::ParameterID ("c", 1), "c", 0, 1000, 5);
    auto& choice = holder.add<juce::AudioParameterChoice> (juce::ParameterID ("d", 1), "d", juce::StringArray{ "one", "two", "three" }, 0);
    // Expected steps: the range's interval when one is set (0.1). Without one, a hundredth of the
    // range, 50 / 100 = 0.5. An int steps by 1. A choice also steps by 1; its value is its index,
    // so stepping up from "one" (0) gives 1.
    const struct
    {
        const char* name;
        juce::RangedAudioParameter& parameter;
        float step, afterUp;
    } cases[] = {
        { "interval", stepped, 0.1f, 120.1f },
        { "no interval: a hundredth of the range", smooth, 0.5f, 10.5f },
        { "whole numbers", whole, 1.0f, 6.0f },
        { "choice", choice, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NumberField field (c.parameter, nullptr);
        EXPECT_FLOAT_EQ (field.stepSize(), c.step);
        field.stepBy (1);
        EXPECT_NEAR (field.getValue(), c.afterUp, 1e-4);
    }
}
