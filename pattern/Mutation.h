// Pelmor pattern language: the kinds of musical mutation and what a caller may add to a request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vessaro
{

// Kinds 0 to 7 rewrite the rhythm; 8 to 15 move note words and need the
// context's note functions.
enum MutationKind : int
{
    surpriseMe,
    push,
    fill,
    ghost,
    roll,
    space,
    answer,
    shuffle,
    transpose,
    invert,
    retrograde,
    turn,
    sequence,
    smooth,
    ornament,
    harmonise
};

// What a caller may tell the mutator beyond the text. Only read.
struct MutationContext
{
    // Scale degree of a note word, -100000 for a word that is not a note. Empty: no notes.
    std::function<int (std::string_view word)> degreeOf;
    // The note word moved by `steps` degrees; empty when it cannot move. Must be set with degreeOf.
    std::function<std::string (std::string_view word, int steps)> moveByDegrees;
    // A text whose style every accepted mutation keeps; empty: no such test.
    std::string reference;
    // Definitions whose bodies are never mutated (exact match).
    std::vector<std::string> frozenNames;
};

// Display name of a kind; "" for any other value.
const char* mutationName (int kind) noexcept;

bool isMelodicMutation (int kind) noexcept;

namespace detail
{
    struct MutationBuffers;
}

// The working memory of mutations (rendered cycles, the tree an attempt edits), kept
// by its owner across calls so that each call does not map it in again. It holds
// nothing a result depends on. Owned per caller, never per thread: memory tied to a
// thread would keep a shared library that mutated loaded until that thread ends.
// One call at a time may use it; it is freed with its owner.
class MutationScratch
{
public:
    MutationScratch();
    ~MutationScratch();

    MutationScratch (const MutationScratch&) = delete;
    MutationScratch& operator= (const MutationScratch&) = delete;

private:
    friend struct detail::MutationBuffers;
    std::unique_ptr<detail::MutationBuffers> buffers;
};

// A musically related variant of the text, or a copy of it when nothing acceptable
// was found (also for a text that does not compile and for a kind outside 0 to 15).
// The same arguments always give the same result, whatever scratch is passed.
// Message thread; reports no error.
std::string mutate (std::string_view text, uint32_t seed, int kind, const MutationContext& context, MutationScratch& scratch);

// The same with working memory of its own, freed before it returns: for a single call.
std::string mutate (std::string_view text, uint32_t seed, int kind, const MutationContext& context);

} // namespace vessaro
