// Internal to the pattern library (and its tests): the mutator's shared pieces:
// random draws, definition slices, the source tree of a text, edit sites, the
// choice of an edit and the reference profile. The public side is Mutation.h.
#pragma once

#include "Compile.h"
#include "Mutation.h"
#include "Pattern.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vessaro::detail
{

//==============================================================================
// Random draws. Every choice of one mutation comes from one generator, in a
// fixed order, so that a seed always gives the same mutation.

struct XorShift64
{
    uint64_t state = 0;

    // For the mutation of one text.
    static XorShift64 seededForText (uint32_t seed) noexcept
    {
        return { (static_cast<uint64_t> (seed) + 1) ^ 0x9e3779b97f4a7c15ull };
    }

    // For the choice of the first definition slice; draws once.
    static XorShift64 seededForSliceChoice (uint32_t seed) noexcept
    {
        return { (static_cast<uint64_t> (seed ^ 0x5bf03635u) + 1) ^ 0x9e3779b97f4a7c15ull };
    }

    // The high 32 bits of the new state.
    uint64_t next() noexcept
    {
        auto x = state;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        state = x;
        return x >> 32;
    }

    // 0 without a step when n is 0.
    uint64_t below (size_t n) noexcept { return n == 0 ? 0 : next() % static_cast<uint64_t> (n); }

    bool coin() noexcept { return (next() & 1) != 0; }
};

// The options of every compile inside the mutator: each word gets the lane of
// its hash and nothing is refused, whatever the caller's vocabulary.
const ParseOptions& wordLanes();

//==============================================================================
// Definition slices: the parts of a text with definitions or comments that a
// mutation may rewrite one at a time.

struct SplitText
{
    std::string header; // every line with a comment or a definition, each ending in '\n'
    std::string main;   // the other non-empty lines, joined by single spaces
};

SplitText splitDefinitions (std::string_view text);

struct DefinitionSlice
{
    std::string body;
    std::string name; // empty for the main part
    size_t begin = 0;
    size_t end = 0;
    bool isMain = false;
};

// Definition bodies (frozen and blank ones left out) in text order, then the main part.
std::vector<DefinitionSlice> collectDefinitions (std::string_view text, const std::vector<std::string>& frozenNames);

//==============================================================================
// Source tree: the text as written, steps with their modifiers, for editing
// and printing back.

struct SourceNode
{
    enum Kind : int32_t
    {
        word = 0,
        group = 1,
        alternation = 2,
        call = 3
    };

    Kind kind = word;
    std::string text;
    std::string suffix;
    std::vector<std::vector<SourceNode>> layers;
    char separator = ',';
};

// Lists deeper than this are read flat: an opening bracket or call beyond it is
// dropped like any stray character, so no text can exhaust the stack.
constexpr int maxSourceNesting = 512;

// Never fails, whatever the bytes: what it does not understand it skips.
std::vector<SourceNode> buildSourceTree (std::string_view text);

struct SourceCursor
{
    std::string_view text;
    size_t pos = 0;
};

// The modifiers written directly behind a step, verbatim.
std::string readSuffix (SourceCursor& cursor);

void printSourceNode (const SourceNode& node, std::string& out);
std::string printSourceTree (const std::vector<SourceNode>& list);
void tidySourceTree (std::vector<SourceNode>& list);

bool isHitWord (const SourceNode& node) noexcept;
bool isRestWord (const SourceNode& node) noexcept;
bool isSilentList (const std::vector<SourceNode>& list) noexcept;
void setHitWords (SourceNode& node, const std::string& word);
SourceNode makeWordNode (std::string text);

//==============================================================================
// Edit sites and the choice of an edit.

// Points into a tree its owner keeps; valid until that tree changes.
struct MutationSite
{
    std::vector<SourceNode>* list = nullptr;
    size_t index = 0;
    int32_t depth = 0;
};

enum class MutationOp : int
{
    toggleHit,
    subdivide,
    addModifier,
    changeModifier,
    dropModifier,
    swapNext,
    alternate,
    unwrap,
    insertStep,
    delay,
    anticipate,
    fillEnd,
    ghost,
    roll,
    thin,
    answer,
    rotate
};

constexpr int mutationOpCount = 17;

// The weight table's entry; 0 outside the table.
int mutationOpWeight (int kind, MutationOp op) noexcept;

// The row of a kind, scaled by how busy the pattern is (complexity counts for
// "Surprise me" only): what chooseMutationOp draws from.
std::array<double, mutationOpCount> scaledOpWeights (int complexity, int kind) noexcept;

MutationOp chooseMutationOp (XorShift64& random, int complexity, int kind) noexcept;

void collectSites (std::vector<SourceNode>& list, std::vector<MutationSite>& out, int32_t depth);
void collectHitWords (const std::vector<SourceNode>& list, std::vector<std::string>& out);
void collectNoteWords (std::vector<SourceNode>& list, const MutationContext& context, std::vector<SourceNode*>& out);
void collectCallTexts (const std::vector<SourceNode>& list, std::vector<std::string>& out);

// The word for a new hit at list[index]: the nearest hit word of that list,
// else one of the text's hit words, else "x".
std::string pickHitWord (const std::vector<SourceNode>& list, size_t index, const std::vector<std::string>& hitWords, XorShift64& random);

// Moves the number after `marker` one up or down within low..high. Never throws.
bool nudgeNumber (std::string& suffix, char marker, int low, int high, XorShift64& random);

//==============================================================================
// Reference profile: the style of a reference text that accepted mutations keep.

struct ReferenceProfile
{
    bool enabled = false;
    std::vector<std::string> words;
    std::vector<std::string> callTexts;
    int32_t averageEvents = 0;
    double maxGap = 1.0;
    int32_t downbeats = 0;
    bool noChoices = true;
    std::array<bool, 8> activeCycles{};
    std::vector<int> degrees;
    int32_t minDegree = 0;
    int32_t maxDegree = 0;
    int32_t degreeMargin = 3;
};

ReferenceProfile makeReferenceProfile (const MutationContext& context);

// The candidate's printed text and its compiled pattern against the profile.
bool fitsReference (const ReferenceProfile& profile, const std::string& text, const Pattern& pattern, const MutationContext& context);

// -1 (every step moves the other way) to 1 (every step moves the same way).
double contourSimilarity (const std::vector<int>& a, const std::vector<int>& b);

// Measures of a text.
std::string blankComments (std::string_view text);
std::vector<std::string> hitWordsOfText (std::string_view text);
std::vector<int> noteDegrees (std::string_view text, const MutationContext& context);
bool usesChoiceLayers (const std::vector<SourceNode>& list) noexcept;

// Measures of a pattern over its first eight cycles.
std::array<bool, 8> cycleActivity (const CycleSource& pattern);
int downbeatCount (const CycleSource& pattern);
double largestGap (const CycleSource& pattern);

// Events per cycle over min(period, 8) cycles, the fraction dropped.
int averageEventsPerCycle (const Pattern& pattern);

//==============================================================================
// The edits and the attempts of one mutation.

// One rhythmic edit at a site; true when it reports a change. Ops outside 0 to 16 give false.
bool applyRhythmicOp (int op, const MutationSite& site, XorShift64& random, const std::vector<std::string>& hitWords);

// One melodic kind (8 to 15) over the note words of the tree; true when the tree changed.
// False without a draw when either note function of the context is empty.
bool applyMelodicOp (std::vector<SourceNode>& tree, int kind, XorShift64& random, const MutationContext& context);

// Moves a note word by scale degrees; false when it cannot move or stays the same.
bool moveNoteWord (SourceNode& note, int steps, const MutationContext& context);

// The mutation of one text without definitions, in the scratch's memory.
std::string mutateText (std::string_view text, uint32_t seed, int kind, const MutationContext& context, MutationScratch& scratch);

int sourceComplexity (const std::vector<SourceNode>& list, int depth);
int maxDepth (const std::vector<SourceNode>& list, int depth);

} // namespace vessaro::detail
