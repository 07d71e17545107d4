/*
 * Tests PelmorView's static layout and text helpers against tables of worked numbers, then paints
 * a view over a processor that has rendered audio and samples the image. The static checks cover
 * the status line, how many strip rows are shown, where the main area sits, which cycle a
 * repetition starts on and the bounds of an envelope path. ViewRig renders a pattern through the
 * processor before each paint, so the view draws what the engine has played. The painted checks
 * cover values that are not numbers, strip and rest states, and snapshots.
 */
#include "EditorTestKit.h"
#include "PelmorView.h"
#include "ProcessorHarness.h"
#include "VessaroLookAndFeel.h"

using editortest::near;

TEST (PelmorView, StatusLine)
{
    // U+00B7, the middle dot placed between parts with two spaces on each side.
    const auto dot = juce::String::charToString (0x00B7);
    // Cycles count from 0 but are shown from 1. The row part appears only with more than one row;
    // it is the cycle modulo rows, rounded toward negative infinity, plus one. So cycle 13 in 12
    // rows is 2/12, -1 in 2 rows is 2/2 and -3 in 4 rows is 2/4. An untilEvolve of -1 hides the
    // countdown, and 0 reads "evolving".
    const struct
    {
        int64_t cycle, rows, untilEvolve;
        juce::String expected;
    } cases[] = {
        { 0, 1, -1, "cycle 1" },
        { 4, 2, -1, "cycle 5  " + dot + "  1/2" },
        { 4, 2, 3, "cycle 5  " + dot + "  1/2  " + dot + "  evolves in 3" },
        { 0, 1, 0, "cycle 1  " + dot + "  evolving" },
        { 13, 12, 5, "cycle 14  " + dot + "  2/12  " + dot + "  evolves in 5" },
        { -1, 2, -1, "cycle 0  " + dot + "  2/2" }, // a host's pre-roll
        { -3, 4, 1, "cycle -2  " + dot + "  2/4  " + dot + "  evolves in 1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (PelmorView::statusText (c.cycle, c.rows, c.untilEvolve), c.expected);
    }
    // Also checks the bytes, so the dot must reach std::string encoded as UTF-8.
    EXPECT_EQ (PelmorView::statusText (4, 2, 3).toStdString(), "cycle 5  \xc2\xb7  1/2  \xc2\xb7  evolves in 3");
}

TEST (PelmorView, StripRows)
{
    // Fewer than two rows wanted gives no strip, and more than eight is capped at eight. The main
    // area keeps a 14 px margin at each side and 16 px at the bottom (996 → x 14, width 968,
    // bottom 186). Its top is 16 with no strip; with a strip the numbers fit 22 + 6 per row, so 3
    // rows give 40.
    const struct
    {
        int64_t rowsWanted;
        int rows;
        float mainTop; // in a 996 x 202 view
    } strips[] = { { 0, 0, 16.0f }, { 1, 0, 16.0f }, { 2, 2, 34.0f }, { 3, 3, 40.0f }, { 8, 8, 70.0f }, { 12, 8, 70.0f } };
    for (const auto& s : strips)
    {
        SCOPED_TRACE (s.rowsWanted);
        const auto rows = PelmorView::stripRowCount (s.rowsWanted);
        EXPECT_EQ (rows, s.rows);
        const auto main = PelmorView::mainArea (996.0f, 202.0f, rows);
        EXPECT_EQ (main.getX(), 14.0f);
        EXPECT_EQ (main.getWidth(), 968.0f);
        EXPECT_EQ (main.getY(), s.mainTop);
        EXPECT_EQ (main.getBottom(), 186.0f);
    }
    // A view too short for its strip gives the strip all there is.
    EXPECT_EQ (PelmorView::mainArea (100.0f, 40.0f, 8), juce::Rectangle<float> (14.0f, 24.0f, 72.0f, 0.0f));
    // With no strip the top stays at 16, and width and height stop at 0 instead of going negative
    // (10 - 28 px).
    EXPECT_EQ (PelmorView::mainArea (10.0f, 10.0f, 0), juce::Rectangle<float> (14.0f, 16.0f, 0.0f, 0.0f));

    // The first cycle rounds the cycle down to a multiple of loop, also below zero (-1 in 2 → -2).
    // A loop of 0 returns the cycle unchanged.
    const struct
    {
        int64_t cycle, loop, first;
    } firsts[] = { { 5, 2, 4 }, { 4, 2, 4 }, { 7, 1, 7 }, { 13, 12, 12 }, { -1, 2, -2 }, { -3, 4, -4 }, { -4, 4, -4 }, { 9, 0, 9 } };
    for (const auto& f : firsts)
    {
        SCOPED_TRACE (juce::String (f.cycle) + " in " + juce::String (f.loop));
        EXPECT_EQ (PelmorView::firstCycleOfRepetition (f.cycle, f.loop), f.first);
    }
}

TEST (PelmorView, EnvelopeShapes)
{
    // The attack's curve reaches only 1 - e^-4.6 of the 80 px, so its top sits a little below y
    // 20.
    const auto top = 100.0f - 80.0f * (1.0f - std::exp (-4.6f)); // what an attack reaches in its span
    // Expected widths fit the gate plus a release span of 4.6 × releasePx: 50 + 4.6 × 10 = 96, and
    // a release of 0.005 px adds 0.023. The release is cut at rightEdge (170 → width 70). A gate
    // that passes the edge keeps its full width but loses its release, even when it starts beyond
    // the edge. With no attack the top is the full 80 px, at y 20.
    const struct
    {
        const char* name;
        float x0, gateW, attackPx, releasePx, rightEdge;
        juce::Rectangle<float> bounds; // standing on y 100, 80 tall
    } cases[] = {
        { "ordinary", 100.0f, 50.0f, 2.0f, 10.0f, 500.0f, { 100.0f, top, 96.0f, 80.0f } },
        { "no attack: a vertical edge", 100.0f, 50.0f, 0.0f, 10.0f, 500.0f, { 100.0f, 20.0f, 96.0f, 80.0f } },
        { "no release: a drop", 100.0f, 50.0f, 2.0f, 0.005f, 500.0f, { 100.0f, top, 50.023f, 80.0f } },
        { "release cut at the edge", 100.0f, 50.0f, 2.0f, 100.0f, 170.0f, { 100.0f, top, 70.0f, 80.0f } },
        { "gate past the edge: no release", 100.0f, 50.0f, 2.0f, 100.0f, 120.0f, { 100.0f, top, 50.0f, 80.0f } },
        { "narrowest gate past the edge", 968.0f, 3.0f, 0.0f, 100.0f, 900.0f, { 968.0f, 20.0f, 3.0f, 80.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shape = PelmorView::envelopeShape (c.x0, c.gateW, c.attackPx, c.releasePx, 100.0f, 80.0f, c.rightEdge);
        const auto b = shape.getBounds();
        EXPECT_NEAR (b.getX(), c.bounds.getX(), 0.01);
        EXPECT_NEAR (b.getY(), c.bounds.getY(), 0.02);
        EXPECT_NEAR (b.getWidth(), c.bounds.getWidth(), 0.01);
        EXPECT_NEAR (b.getBottom(), 100.0f, 0.001);
    }
}

namespace
{
// A processor that has played a few blocks of a pattern, and a view on it.
struct ViewRig
{
    // Renders blocks before any paint, so the view has played events to draw; Snapshots passes 260
    // to reach the second cycle.
    explicit ViewRig (const juce::String& pattern, int blocks = 70)
    {
        rig.useSimpleGate (pattern);
        rig.set (ParamIDs::cycle, 2.0f); // four beats
        rig.set (ParamIDs::attack, 8.0f);
        rig.set (ParamIDs::release, 90.0f);
        rig.input = 0.5f;
        rig.render (blocks);
        view.setSize (996, 202);
    }

    juce::Image paint()
    {
        return editortest::picture (996, 202, [this] (juce::Graphics& g)
                                    { view.paint (g); });
    }

    // Declared before view, so the processor exists when view is built from it.
    pelmortest::Rig rig;
    PelmorView view{ rig.processor };
};

// Counts the pixels in area whose red is above 60 and exceeds blue by more than 20, which picks
// out the accent colours of drawn envelopes.
int lit (const juce::Image& image, juce::Rectangle<int> area)
{
    return editortest::countPixels (image.getClippedImage (area),
                                    [] (juce::Colour c)
                                    { return c.getRed() > 60 && c.getRed() > c.getBlue() + 20; });
}
} // namespace

TEST (PelmorView, DrawsTheCycleAndSurvivesValuesThatAreNotNumbers)
{
    ViewRig v ("x ~ x [x x]");
    ASSERT_TRUE (v.rig.processor.engine.running.load());
    const auto good = v.paint();
    // The first event's envelope: accent colours low in the main area, at the left.
    EXPECT_GT (lit (good, { 20, 120, 100, 60 }), 100);

    // Round-trips the saved state through XML, sets six parameters to "nan" and loads the result
    // back into the processor.
    auto xml = juce::parseXML (pelmortest::xmlOf (pelmortest::saveState (v.rig.processor)));
    ASSERT_NE (xml, nullptr);
    for (auto* param : xml->getChildIterator())
        if (juce::StringArray{ "attack", "release", "length", "swing", "drift", "cycle" }.contains (param->getStringAttribute ("id")))
            param->setAttribute ("value", "nan");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    v.rig.processor.setStateInformation (blob.getData(), (int)blob.getSize());
    // Runs the message loop for 20 ms before checking that attack now holds NaN.
    pelmortest::runMessageLoop (20);
    ASSERT_TRUE (std::isnan (v.rig.processor.parameters.getRawParameterValue ("attack")->load()));
    // The tempo the processor keeps is made non-finite as well; the same area must still show the
    // envelope.
    v.rig.processor.currentBpm.store (std::numeric_limits<double>::quiet_NaN());

    const auto odd = v.paint();
    EXPECT_GT (lit (odd, { 20, 120, 100, 60 }), 100) << "drawn with the defaults";
}

TEST (PelmorView, StripAndEmptyStates)
{
    // Strip rows are detected by the current-row marker at (7, 18) being near Palette::ink. The
    // rest message is detected by more than 10 nearly opaque muted pixels in the middle band. With
    // no pattern, a loop of 3 still shows no strip.
    const struct
    {
        const char* name;
        const char* pattern;
        int64_t loopCycles;
        bool strip; // rows above the main area
        bool rest;  // "rest this cycle" in the middle
    } cases[] = {
        { "one cycle", "x ~ x [x x]", 1, false, false },
        { "two cycles", "<x ~> x", 2, true, false },
        { "twelve cycles", "x", 12, true, false },
        { "a rest", "~", 1, false, true },
        { "no pattern", "", 3, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ViewRig v (c.pattern);
        v.view.loopCycles = c.loopCycles;
        const auto image = v.paint();
        // The marker of the current row, left of the strip, where a view without strip has bare panel.
        EXPECT_EQ (near (image.getPixelAt (7, 18), Palette::ink, 40), c.strip) << image.getPixelAt (7, 18).toDisplayString (true);
        const auto middle = editortest::countPixels (image.getClippedImage ({ 400, 90, 196, 30 }),
                                                     [] (juce::Colour p)
                                                     { return near (p.withAlpha ((juce::uint8)255), Palette::muted, 30) && p.getAlpha() > 200; });
        EXPECT_EQ (middle > 10, c.rest) << middle;
    }
}

TEST (PelmorView, Snapshots)
{
    VessaroLookAndFeel lf;
    const struct
    {
        const char* name;
        const char* pattern;
        int64_t loopCycles;
        float swing, flash;
    } shots[] = {
        { "view", "x ~ x [x x]", 1, 0.0f, 0.0f },
        { "view-strip-swing", "<x(3,8) [x x](5,8)>", 2, 0.5f, 0.92f },
        { "view-empty", "", 1, 0.0f, 0.0f },
    };
    for (const auto& s : shots)
    {
        ViewRig v (s.pattern, 260); // into the second cycle
        v.rig.set (ParamIDs::swing, s.swing);
        v.rig.set (ParamIDs::evolve, 2.0f);
        // One more block is rendered after swing and evolve change, so the picture follows a block
        // played with them.
        v.rig.render (1);
        v.view.loopCycles = s.loopCycles;
        v.view.flash = s.flash;
        v.view.setLookAndFeel (&lf);
        editortest::writeSnapshot (v.view, s.name);
        // Detached before v and lf go out of scope.
        v.view.setLookAndFeel (nullptr);
    }
}
