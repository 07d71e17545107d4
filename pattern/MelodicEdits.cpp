// The melodic kinds: they move, mirror, reverse, repeat and ornament the note
// words of a tree. The notation knows no scale, so which word is a note and how
// it is spelled some degrees away is the caller's answer, through the context.
#include "MutatorInternal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

namespace vessaro
{
namespace
{
    using detail::SourceNode;
    using detail::XorShift64;
    using Notes = std::vector<SourceNode*>;

    // The caller's degrees may be any int: do the arithmetic wide and clamp.
    int clampToInt (int64_t v) noexcept
    {
        // Degrees are worked out in int64_t; for example, invert's lo + hi - 2 * degree can reach
        // about four times the int range, so the result is clamped to the int range before
        // reaching moveByDegrees.
        return static_cast<int> (std::clamp<int64_t> (v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }

    // Takes exactly one number from the generator and keeps only its lowest bit to choose +1 or
    // -1, so each edit consumes a fixed amount of the random sequence.
    int direction (XorShift64& random) noexcept { return (random.next() & 1) != 0 ? 1 : -1; }

    // Note texts in a new order; true when any text differs from before.
    template <typename SourceIndex>
    bool permuteTexts (Notes& notes, SourceIndex&& sourceIndex)
    {
        // The texts are copied first because the loop below overwrites notes[i] while later
        // indices may still need its old text; a reversal, for example, reads slot 0 after slot 0
        // has already been written.
        std::vector<std::string> before;
        before.reserve (notes.size());
        for (const auto* note : notes)
            before.push_back (note->text);

        bool changed = false;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            // sourceIndex must map each i to an index below notes.size().
            const auto& text = before[sourceIndex (i)];
            changed = changed || notes[i]->text != text;
            notes[i]->text = text;
        }
        return changed;
    }

    // The new group takes the replaced word's suffix, so whatever followed the word now follows
    // the whole group.
    SourceNode groupOf (std::vector<std::vector<SourceNode>> layers, std::string suffix)
    {
        SourceNode group;
        group.kind = SourceNode::group;
        group.suffix = std::move (suffix);
        group.layers = std::move (layers);
        return group;
    }
} // namespace

namespace detail
{
    // Returns false and leaves the note untouched for zero steps, for a missing moveByDegrees, for
    // an empty answer (the note cannot move) and for an answer equal to the current text.
    bool moveNoteWord (SourceNode& note, int steps, const MutationContext& context)
    {
        if (steps == 0 || ! context.moveByDegrees)
            return false;
        auto moved = context.moveByDegrees (note.text, steps);
        if (moved.empty() || moved == note.text)
            return false;
        note.text = std::move (moved);
        return true;
    }

    bool applyMelodicOp (std::vector<SourceNode>& tree, int kind, XorShift64& random, const MutationContext& context)
    {
        // Both functions are required, because every kind below reads degrees or spells moved
        // notes.
        if (! context.degreeOf || ! context.moveByDegrees)
            return false;

        Notes notes;
        collectNoteWords (tree, context, notes);
        const auto n = notes.size();
        if (n == 0 || kind < transpose || kind > harmonise)
            return false;

        const auto degree = [&] (size_t i)
        { return static_cast<int64_t> (context.degreeOf (notes[i]->text)); };
        const auto move = [&] (size_t i, int64_t steps)
        { return moveNoteWord (*notes[i], clampToInt (steps), context); };

        switch (kind)
        {
        case transpose:
        {
            // Chooses a start a, then b below n - a, so that the last moved index a + b stays
            // below n; with n = 5 and a = 3, either note 3 alone or notes 3 and 4 move, each by 1
            // to 3 degrees in the same direction.
            const auto a = static_cast<size_t> (random.below (n));
            const auto b = static_cast<size_t> (random.below (n - a));
            const auto dir = direction (random);
            const auto amount = static_cast<int> (random.next() % 3) + 1;
            bool changed = false;
            for (auto i = a; i <= a + b; ++i)
                changed = move (i, amount * dir) || changed;
            return changed;
        }
        case invert:
        {
            if (n < 2)
                return false;
            std::vector<int64_t> degrees;
            for (size_t i = 0; i < n; ++i)
                degrees.push_back (degree (i));
            // Each note is mirrored around the midpoint of the lowest and highest degree, so a
            // degree d becomes lo + hi - d; with degrees 0, 2 and 4 the sum is 4, the outer notes
            // swap to 4 and 0, and the middle note gets a zero move, which changes nothing.
            const auto [lo, hi] = std::minmax_element (degrees.begin(), degrees.end());
            const auto sum = *lo + *hi;
            bool changed = false;
            for (size_t i = 0; i < n; ++i)
                changed = move (i, sum - 2 * degrees[i]) || changed;
            return changed;
        }
        case retrograde:
            return n >= 2 && permuteTexts (notes, [n] (size_t i)
                                           { return n - 1 - i; });
        case turn:
        {
            if (n < 2)
                return false;
            // r lies between 1 and n - 1, so the rotation is never the identity; with n = 4 and r
            // = 1, note 0 takes the old text of note 1 and note 3 takes the old text of note 0.
            const auto r = static_cast<size_t> (random.below (n - 1)) + 1;
            return permuteTexts (notes, [n, r] (size_t i)
                                 { return (i + r) % n; });
        }
        case sequence:
        {
            // The first half is copied, moved 1 or 2 degrees, onto the second half; with n = 5,
            // half is 2, so notes 0 and 1 overwrite notes 2 and 3 and note 4 stays as it was.
            if (n < 4)
                return false;
            const auto dir = direction (random);
            const auto steps = (static_cast<int> (random.next() & 1) + 1) * dir;
            const auto half = n / 2;
            bool changed = false;
            for (size_t i = 0; i < half; ++i)
            {
                auto moved = context.moveByDegrees (notes[i]->text, steps);
                if (moved.empty())
                    continue;
                auto& target = notes[half + i]->text;
                changed = changed || target != moved;
                target = std::move (moved);
            }
            return changed;
        }
        case smooth:
        {
            if (n < 2)
                return false;
            size_t at = 1;
            // Starting at -1 makes sure the first pair is recorded; the strict > keeps the
            // earliest of equal leaps.
            int64_t largest = -1;
            for (size_t i = 1; i < n; ++i)
            {
                const auto leap = std::abs (degree (i) - degree (i - 1));
                if (leap > largest)
                {
                    largest = leap;
                    at = i;
                }
            }
            if (largest < 2)
                return false;
            // The later note of the widest leap moves back towards its predecessor by half the
            // leap; degrees 0 then 5 give a leap of 5, and the note moves -2, ending on 3.
            const auto towards = degree (at) > degree (at - 1) ? -1 : 1;
            return move (at, std::max<int64_t> (largest / 2, 1) * towards);
        }
        case ornament:
        {
            std::optional<size_t> found;
            // Makes at most n random picks and looks for a note followed by a different degree;
            // the last index never qualifies, and the search can fail even when such a pair
            // exists.
            for (size_t tries = 0; tries < n && ! found; ++tries)
            {
                const auto i = static_cast<size_t> (random.next() % n);
                if (i + 1 < n && degree (i) != degree (i + 1))
                    found = i;
            }
            if (! found)
                return false;
            const auto i = *found;
            // The neighbour lies one degree towards the following note, and it is placed after the
            // original word in the same single layer.
            auto neighbour = context.moveByDegrees (notes[i]->text, degree (i) < degree (i + 1) ? 1 : -1);
            if (neighbour.empty())
                return false;
            auto& note = *notes[i];
            // The arguments, including copies of note.text and note.suffix, are built before the
            // assignment overwrites note.
            note = groupOf ({ { makeWordNode (note.text), makeWordNode (std::move (neighbour)) } }, note.suffix);
            return true;
        }
        case harmonise:
        {
            const auto k = static_cast<size_t> (random.below (n));
            // The interval is 2 or 5 degrees, up or down; the original and the harmony each get a
            // layer of their own, unlike ornament's single layer of two words.
            auto interval = (random.next() & 1) != 0 ? 2 : 5;
            if ((random.next() & 1) == 0)
                interval = -interval;
            auto& note = *notes[k];
            auto harmony = context.moveByDegrees (note.text, interval);
            if (harmony.empty() || harmony == note.text)
                return false;
            note = groupOf ({ { makeWordNode (note.text) }, { makeWordNode (std::move (harmony)) } }, note.suffix);
            return true;
        }
        default:
            return false;
        }
    }
} // namespace detail
} // namespace vessaro
