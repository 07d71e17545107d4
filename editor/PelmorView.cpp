/*
 * Draws the editor's large pattern display and works out how much of it to repaint. Each refresh
 * reads a Frame of everything a paint draws (the pattern, the engine's display atomics read
 * relaxed, seven parameters with defaults, the editor's flash and loop count, both peak tables)
 * into `latest` and compares it with `shown`. Only when something differs and the window can be
 * seen are the two swapped and either the whole view or just the columns the playhead and traces
 * crossed repainted. A paint whose clip covers the whole view reads a fresh Frame into `shown`,
 * while a partial paint draws the frame that refresh compared, so it joins the pixels around it.
 */
#include "PelmorView.h"

#include "Groove.h"
#include "PelmorProcessor.h"
#include "VessaroLookAndFeel.h"

#include <cmath>
#include <cstring>

namespace
{
// The non-negative remainder, also for a cycle before 0 (a host's pre-roll).
int64_t wrap (int64_t value, int64_t modulus) noexcept
{
    // C++ keeps the dividend's sign, so wrap(-1, 4) takes r = -1 and returns 3; the modulus must
    // be non-zero, which callers ensure with jmax(…, 1) or rowsWanted >= 2.
    const auto r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// Maps a pixel column to the bins from bins*column/columns to bins*(column+1)/columns, both ends
// included, so neighbouring columns share an edge bin and no bin is skipped when columns outnumber
// bins; with, say, 64 bins over 128 columns, column 3 reads bins 1 and 2. Peaks start at 0, so
// negative values draw nothing, and the square root lifts quiet levels: 0.25 draws at 0.5.
float peakAt (const std::array<float, GateEngine::numBins>& table, int column, int columns) noexcept
{
    const auto bins = (int)table.size();
    const auto a = juce::jlimit (0, bins - 1, bins * column / columns);
    const auto b = juce::jlimit (0, bins - 1, bins * (column + 1) / columns);
    float peak = 0.0f;
    for (int i = a; i <= b; ++i)
    {
        const auto v = table[(size_t)i];
        if (v > peak) // a NaN never passes, so it never reaches the path
            peak = v;
    }
    return juce::jmin (std::sqrt (peak), 1.0f);
}

// A filled shape mirrored about the area's centre line: the level per phase column.
void drawPeakTrace (juce::Graphics& g, juce::Rectangle<float> area,
                    const std::array<float, GateEngine::numBins>& table, float alpha)
{
    // At least one column, so a zero-width area still builds a closed path and peakAt never
    // divides by zero.
    const auto n = juce::jmax (1, (int)area.getWidth());
    const auto cy = area.getY() + area.getHeight() / 2.0f;
    const auto amp = area.getHeight() * 0.48f;

    juce::Path p;
    p.preallocateSpace ((n + 1) * 6 + 8);
    p.startNewSubPath (area.getX(), cy);
    // The top edge runs left to right and the bottom edge back right to left, making one closed
    // outline; 0.48 of the height leaves a small margin at full level.
    for (int i = 0; i <= n; ++i)
        p.lineTo (area.getX() + (float)i, cy - peakAt (table, i, n) * amp);
    for (int i = n; i >= 0; --i)
        p.lineTo (area.getX() + (float)i, cy + peakAt (table, i, n) * amp);
    p.closeSubPath();

    g.setColour (Palette::ink.withAlpha (alpha));
    g.fillPath (p);
}

void copyTable (const std::array<std::atomic<float>, GateEngine::numBins>& from,
                std::array<float, GateEngine::numBins>& to) noexcept
{
    // Each bin is loaded on its own with relaxed order, so a copied table may mix bins written by
    // different engine updates.
    for (size_t i = 0; i < from.size(); ++i)
        to[i] = from[i].load (std::memory_order_relaxed);
}

// The parameters the drawing reads, in the order of the frame's array.
constexpr std::array<const char*, 7> drawnParameters{ ParamIDs::swing, ParamIDs::drift, ParamIDs::driftVary,
                                                      ParamIDs::length, ParamIDs::attack, ParamIDs::release,
                                                      ParamIDs::cycle };
// These indices must follow the order of drawnParameters and of the fallbacks in readFrame; adding
// a parameter means changing all three and the Frame's array size.
enum DrawnParameter
{
    swingIndex,
    driftIndex,
    driftVaryIndex,
    lengthIndex,
    attackIndex,
    releaseIndex,
    cycleIndex
};

float parameterValue (const PelmorProcessor& processor, const char* id, float fallback)
{
    const auto* raw = processor.parameters.getRawParameterValue (id);
    return raw != nullptr ? readParameter (raw, fallback) : fallback;
}
} // namespace

PelmorView::PelmorView (PelmorProcessor& p)
    : processor (&p),
      shown (std::make_unique<Frame>()),
      latest (std::make_unique<Frame>())
{
    // The view fills its own corners, so nothing behind it is painted again with it.
    setOpaque (true);
}

void PelmorView::readFrame (Frame& frame) const
{
    const auto& engine = processor->engine;
    // The Frame holds only a weak reference, so the view never keeps a replaced pattern alive;
    // paint and changedArea lock it when they need it.
    frame.pattern = processor->currentPattern;
    frame.loopCycles = loopCycles;
    frame.cycle = engine.lastCycleIndex.load (std::memory_order_relaxed);
    frame.running = engine.running.load (std::memory_order_relaxed);
    frame.phase = engine.lastPhase.load (std::memory_order_relaxed);
    frame.bpm = processor->currentBpm.load (std::memory_order_relaxed);
    // Used when a parameter ID is not found, in the same order as drawnParameters.
    const std::array<float, 7> fallbacks{ ParamDefaults::swing, ParamDefaults::drift, ParamDefaults::driftVary,
                                          ParamDefaults::length, ParamDefaults::attack, ParamDefaults::release,
                                          ParamDefaults::cycle };
    for (size_t i = 0; i < drawnParameters.size(); ++i)
        frame.parameters[i] = parameterValue (*processor, drawnParameters[i], fallbacks[i]);
    frame.cyclesUntilEvolve = processor->cyclesUntilEvolve();
    frame.flash = flash;
    copyTable (engine.inputPeak, frame.inputPeak);
    copyTable (engine.outputPeak, frame.outputPeak);
}

juce::Rectangle<int> PelmorView::changedArea (const Frame& a, const Frame& b) const
{
    // Bit for bit: a NaN the engine wrote equals itself, so it repaints nothing.
    const auto sameBits = [] (const auto& x, const auto& y)
    { return std::memcmp (&x, &y, sizeof (x)) == 0; };
    // Compares owners, not addresses: two expired references to one pattern still count as the
    // same, and a new pattern counts as different even if it sits at the old address.
    const auto samePattern = ! a.pattern.owner_before (b.pattern) && ! b.pattern.owner_before (a.pattern);
    // Any of these moves the events, the strip, the status line or the outline, so the whole view
    // is repainted.
    if (! samePattern || a.loopCycles != b.loopCycles || a.cycle != b.cycle || a.running != b.running
        || ! sameBits (a.bpm, b.bpm) || ! sameBits (a.parameters, b.parameters)
        || a.cyclesUntilEvolve != b.cyclesUntilEvolve || ! sameBits (a.flash, b.flash))
        return getLocalBounds();

    // Only the playhead and the traces moved: the columns they were and are drawn in,
    // with a margin for their neighbours and the edges' smoothing.
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto pattern = a.pattern.lock();
    // The same row rule as paint, so the columns found here line up with what paint draws.
    const auto rowsWanted = pattern == nullptr || pattern->isEmpty() ? (int64_t)1 : juce::jmax<int64_t> (a.loopCycles, 1);
    const auto main = mainArea (w, h, stripRowCount (rowsWanted));

    juce::Range<float> columns;
    bool any = false;
    const auto add = [&] (float left, float right)
    {
        const juce::Range<float> range (left, right);
        columns = any ? columns.getUnionWith (range) : range;
        any = true;
    };

    // The old and new playhead positions both get 3 px on each side, covering the 2 px bar and its
    // smoothing; the x formula matches paint's, with the main area starting at x = 14.
    if (! sameBits (a.phase, b.phase))
        for (auto phase : { a.phase, b.phase })
        {
            const auto x = 14.0f + (float)(std::isfinite (phase) ? phase : 0.0) * main.getWidth();
            add (x - 3.0f, x + 3.0f);
        }

    // Bin i maps to main.getX() + i * n / bins. For example, with 128 bins across 256 px, bins 10
    // to 12 changing gives columns 20 to 26, widened by 4 px to 30–44 in view coordinates.
    const auto n = (float)juce::jmax (1, (int)main.getWidth());
    const auto bins = (float)GateEngine::numBins;
    const auto traceColumns = [&] (const std::array<float, GateEngine::numBins>& x, const std::array<float, GateEngine::numBins>& y)
    {
        size_t first = 0;
        while (first < x.size() && sameBits (x[first], y[first]))
            ++first;
        if (first == x.size())
            return;
        size_t last = x.size() - 1;
        // The loop stops because the forward scan found a differing bin, so last never drops below
        // first.
        while (sameBits (x[last], y[last]))
            --last;
        add (main.getX() + (float)first * n / bins - 4.0f, main.getX() + (float)(last + 1) * n / bins + 4.0f);
    };
    traceColumns (a.inputPeak, b.inputPeak);
    traceColumns (a.outputPeak, b.outputPeak);

    // An empty rectangle tells refresh that nothing needs repainting.
    if (! any)
        return {};
    // Columns span the full height because the playhead and traces run from top to bottom; the
    // intersection trims the margins at the view's edges.
    return juce::Rectangle<float> (columns.getStart(), 0.0f, columns.getLength(), h)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

void PelmorView::refresh (const std::function<bool()>& canBeSeen)
{
    // The frame is read on every tick, but `shown` is swapped only when the view can be seen, so a
    // hidden view keeps its old frame and repaints the difference once it shows again.
    readFrame (*latest);
    const auto area = changedArea (*shown, *latest);
    if (area.isEmpty() || ! canBeSeen())
        return;
    // After the swap, `shown` holds the frame just compared, which a partial paint will draw; the
    // old one is overwritten on the next tick.
    std::swap (shown, latest);
    repaint (area);
}

PelmorView::~PelmorView() = default;

juce::String PelmorView::statusText (int64_t cycle, int64_t rowsWanted, int64_t cyclesUntilEvolve)
{
    // Two spaces, a middle dot (U+00B7), two spaces.
    const auto separator = juce::String ("  ") + juce::String::charToString (0x00B7) + "  ";
    // Shown 1-based: statusText(-1, 4, 0) gives "cycle 0", then wrap(-1, 4) + 1 = "4/4", then
    // "evolving".
    auto text = "cycle " + juce::String (cycle + 1);
    if (rowsWanted >= 2)
        text << separator << juce::String (wrap (cycle, rowsWanted) + 1) << "/" << juce::String (rowsWanted);
    if (cyclesUntilEvolve != -1)
        text << separator << (cyclesUntilEvolve == 0 ? juce::String ("evolving") : "evolves in " + juce::String (cyclesUntilEvolve));
    return text;
}

int PelmorView::stripRowCount (int64_t rowsWanted) noexcept
{
    // For example, 12 gives 8 and 1 gives 0, so a strip always has at least 2 rows or none.
    return rowsWanted >= 2 ? (int)juce::jmin<int64_t> (rowsWanted, 8) : 0;
}

int64_t PelmorView::firstCycleOfRepetition (int64_t cycle, int64_t loopCycles) noexcept
{
    // For example, (7, 3) gives 6 and (-2, 3) gives -3; a loop below 1 counts as 1.
    return cycle - wrap (cycle, juce::jmax<int64_t> (loopCycles, 1));
}

juce::Rectangle<float> PelmorView::mainArea (float width, float height, int stripRows) noexcept
{
    // Margins are 14 px on each side and 16 px at the top and bottom; the strip takes 6 px per row
    // plus 6, so 4 rows take 30 px, never more than the inner height.
    const auto innerW = juce::jmax (width - 28.0f, 0.0f);
    const auto innerH = juce::jmax (height - 32.0f, 0.0f);
    if (stripRows < 2)
        return { 14.0f, 16.0f, innerW, innerH };
    const auto stripH = juce::jmin (innerH, 6.0f * (float)stripRows + 6.0f);
    return { 14.0f, 16.0f + stripH, innerW, innerH - stripH };
}

juce::Path PelmorView::envelopeShape (float x0, float gateW, float attackPx, float releasePx,
                                      float bottom, float height, float rightEdge)
{
    juce::Path shape;
    shape.preallocateSpace (51 * 3 + 8);
    shape.startNewSubPath (x0, bottom);

    // The attack is drawn over 4.6 time constants, where 1 - e^-4.6 is about 0.99, and clipped to
    // the gate's width; under 0.01 px counts as instant, so the level jumps straight to 1.
    const auto attackSpan = juce::jmin (4.6f * attackPx, gateW);
    for (int s = 1; s <= 24; ++s)
    {
        const auto dx = (float)s * attackSpan / 24.0f;
        const auto level = attackPx > 0.01f ? 1.0f - std::exp (-dx / attackPx) : 1.0f;
        shape.lineTo (x0 + dx, bottom - height * level);
    }

    // The level reached when the gate closes; a short gate with a long attack therefore releases
    // from part height.
    const auto levelEnd = attackPx > 0.01f ? 1.0f - std::exp (-attackSpan / attackPx) : 1.0f;
    const auto gateEnd = x0 + gateW;
    shape.lineTo (gateEnd, bottom - height * levelEnd);

    // A gate that ends at or past the right edge has no room for its release.
    const auto releaseSpan = juce::jmax (0.0f, juce::jmin (4.6f * releasePx, rightEdge - gateEnd));
    for (int s = 1; s <= 24; ++s)
    {
        const auto dx = (float)s * releaseSpan / 24.0f;
        // A release under 0.01 px puts every step on the bottom line, so the shape drops straight
        // down.
        const auto level = releasePx > 0.01f ? levelEnd * std::exp (-dx / releasePx) : 0.0f;
        shape.lineTo (gateEnd + dx, bottom - height * level);
    }
    shape.lineTo (gateEnd + releaseSpan, bottom);
    shape.closeSubPath();
    return shape;
}

void PelmorView::paint (juce::Graphics& g)
{
    // Counts paints for the tests.
    ++paintCount;
    // A part repainted draws what the refresh that asked for it read, so that it joins the
    // picture around it; all of it draws the state of the moment.
    if (g.getClipBounds().contains (getLocalBounds()))
        readFrame (*shown);
    const auto& frame = *shown;

    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto innerW = juce::jmax (w - 28.0f, 0.0f);

    // Locking here keeps the pattern alive through every query below.
    const auto pattern = frame.pattern.lock(); // held to the end of paint
    const auto c = frame.cycle;
    const auto running = frame.running;

    const bool noPattern = pattern == nullptr || pattern->isEmpty();
    const auto loop = juce::jmax<int64_t> (frame.loopCycles, 1);
    const auto rowsWanted = noPattern ? (int64_t)1 : loop;
    const auto rows = stripRowCount (rowsWanted);
    const auto main = mainArea (w, h, rows);
    const auto mainTop = main.getY();
    const auto mainH = main.getHeight();
    const auto bottom = main.getBottom();

    // The panel and the grid change only with the size and the strip's rows.
    background.paint (g, getWidth(), getHeight(), (uint64_t)rows, true, [&] (juce::Graphics& b)
                      {
                          b.fillAll (Palette::background);
                          b.setColour (Palette::panel);
                          b.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);
                          b.setColour (Palette::line.withAlpha (0.6f));
                          // 15 lines split the main width into 16; they span only the main area,
                          // which is why the strip's row count is part of the cached picture's
                          // key.
                          for (int i = 1; i <= 15; ++i)
                              b.fillRect (14.0f + (float)i * innerW / 16.0f - 0.5f, mainTop, 1.0f, mainH); });

    drawPeakTrace (g, main, frame.inputPeak, 0.1f);

    if (noPattern)
    {
        g.setColour (Palette::muted);
        g.setFont (fontOfHeight (14.0f));
        g.drawText ("type a pattern", main, juce::Justification::centred, true);
    }
    else
    {
        const auto swing = frame.parameters[swingIndex];
        const auto drift = frame.parameters[driftIndex];
        const auto driftVary = isOn (frame.parameters[driftVaryIndex]);
        const auto length = frame.parameters[lengthIndex];
        const auto attack = frame.parameters[attackIndex];
        const auto release = frame.parameters[releaseIndex];
        auto bpm = frame.bpm;
        // A non-finite tempo falls back to the default, and jmax keeps the divisor at least 1 bpm.
        if (! std::isfinite (bpm))
            bpm = ParamDefaults::tempo;
        const auto cycleSeconds = beatsPerCycleFor (frame.parameters[cycleIndex]) * 60.0 / juce::jmax (bpm, 1.0);
        if (rows >= 2)
        {
            // The strip shows cycles first to first + rows - 1, so with more than 8 cycles per
            // repetition, a current cycle past the eighth has no highlighted row.
            const auto first = firstCycleOfRepetition (c, loop);
            for (int r = 0; r < rows; ++r)
            {
                const auto k = first + r;
                // Rows sit 6 px apart and are 4 px tall, matching mainArea's strip height of 6 per
                // row plus 6.
                const auto y = 16.0f + 6.0f * (float)r;
                const juce::Rectangle<float> track (14.0f, y, innerW, 4.0f);
                g.setColour (Palette::line.withAlpha (0.5f));
                g.fillRoundedRectangle (track, 2.0f);

                // The shared buffer is cleared before each query so rows do not mix their events.
                events.clear();
                pattern->query (k, events);
                // The groove is applied with each row's own cycle index.
                applySwingDrift (events, k, swing, drift, driftVary);

                if (k == c)
                    g.setGradientFill (Palette::accentGradient (track));
                else
                    g.setColour (Palette::muted.withAlpha (0.55f));
                for (size_t i = 0; i < events.count; ++i)
                {
                    const auto& e = events.slots[i];
                    g.fillRoundedRectangle (14.0f + (float)e.start * innerW, y,
                                            juce::jmax ((float)e.length * innerW - 2.0f, 2.0f), 4.0f, 2.0f);
                }
                if (k == c)
                {
                    g.setColour (Palette::ink);
                    g.fillEllipse (5.0f, y, 4.0f, 4.0f);
                }
            }
        }

        // The strip reused the buffer, so the playing cycle is queried again.
        events.clear();
        pattern->query (c, events);

        // Outlines are drawn before applySwingDrift, so they mark the ungrooved positions; they
        // are skipped when neither swing nor drift moves anything.
        if (swing > 0.0f || drift > 0.0f)
        {
            // Where the events sat before the groove moved them.
            g.setColour (Palette::line.withAlpha (0.9f));
            for (size_t i = 0; i < events.count; ++i)
            {
                const auto& e = events.slots[i];
                const auto slotW = juce::jmax ((float)e.length * innerW - 3.0f, 3.0f);
                g.drawRoundedRectangle (14.0f + (float)e.start * innerW + 0.5f, mainTop + 0.5f,
                                        juce::jmax (slotW - 1.0f, 0.0f), juce::jmax (mainH - 1.0f, 0.0f), 5.0f, 1.0f);
            }
        }

        applySwingDrift (events, c, swing, drift, driftVary);

        // Length is limited to 0.01–1 of the slot, and a gate is never narrower than 3 px.
        const auto lengthFactor = length < 0.01f ? 0.01f : juce::jmin (length, 1.0f);
        const auto cs = (float)juce::jmax (cycleSeconds, 0.05);
        // Milliseconds become pixels of the cycle: 100 ms in a 2 s cycle across 400 px gives 20
        // px; the cycle length is floored at 0.05 s.
        const auto attackPx = attack * 0.001f / cs * innerW;
        const auto releasePx = release * 0.001f / cs * innerW;
        const auto gradient = Palette::accentGradient (main);

        for (size_t i = 0; i < events.count; ++i)
        {
            const auto& e = events.slots[i];
            const auto x0 = 14.0f + (float)e.start * innerW;
            const auto slotW = juce::jmax ((float)e.length * innerW - 3.0f, 3.0f);
            const auto gateW = juce::jmax (slotW * lengthFactor, 3.0f);

            g.setGradientFill (gradient);
            // The slot backgrounds and envelopes are brighter while the engine runs.
            g.setOpacity (running ? 0.18f : 0.08f);
            g.fillRoundedRectangle (x0, mainTop, slotW, mainH, 5.0f);

            const auto shape = envelopeShape (x0, gateW, attackPx, releasePx, bottom, mainH, 14.0f + innerW);
            g.setGradientFill (gradient);
            g.setOpacity (running ? 1.0f : 0.35f);
            g.fillPath (shape);
        }
        g.setOpacity (1.0f);

        // The output trace is drawn over the envelopes, while the input trace sits underneath
        // them.
        drawPeakTrace (g, main, frame.outputPeak, 0.55f);

        // A pattern can be non-empty but still have no events in this cycle.
        if (events.count == 0)
        {
            g.setColour (Palette::muted);
            g.setFont (fontOfHeight (14.0f));
            g.drawText ("rest this cycle", main, juce::Justification::centred, true);
        }
    }

    g.setColour (Palette::muted);
    g.setFont (fontOfHeight (11.0f));
    g.drawText (statusText (c, rowsWanted, frame.cyclesUntilEvolve),
                juce::Rectangle<float> (12.0f, 3.0f, juce::jmax (w - 24.0f, 0.0f), juce::jmax (h - 6.0f, 0.0f)),
                juce::Justification::topRight, true);

    // A non-finite phase draws the playhead at the start; the bar reaches 6 px beyond the main
    // area at the top and bottom.
    auto phase = frame.phase;
    if (! std::isfinite (phase))
        phase = 0.0;
    const auto x = 14.0f + (float)phase * innerW;
    g.setColour (Palette::ink.withAlpha (running ? 0.95f : 0.4f));
    g.fillRoundedRectangle (x - 1.0f, mainTop - 6.0f, 2.0f, mainH + 12.0f, 1.0f);

    // The outline's alpha is 0.6 of the flash, and a flash at or below 0.001 draws nothing.
    if (frame.flash > 0.001f)
    {
        g.setColour (Palette::amber.withAlpha (juce::jlimit (0.0f, 1.0f, frame.flash * 0.6f)));
        g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (w - 1.5f, 0.0f), juce::jmax (h - 1.5f, 0.0f), 10.0f, 1.5f);
    }
}
