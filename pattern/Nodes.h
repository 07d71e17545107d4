// Internal to the pattern library (and its tests): factories for the node classes,
// which themselves stay private to the files that define them.
#pragma once

#include "Compile.h"
#include "Pattern.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vessaro::detail
{

using NodePtr = std::shared_ptr<const Node>;

// Work units of a visit that draws a random number (a choice, a step kept by chance).
constexpr size_t randomVisitUnits = 3;

// Steps of a sequence: a (possibly shared) node and its weight, `count` times in a
// row. A repeat ('!') is held once, so a compile's memory follows the text rather
// than its repeats; a sequence plays it exactly as the steps written out.
struct SeqItem
{
    NodePtr node;
    double weight = 1.0;
    uint32_t count = 1;
};

// Sequencing nodes.
NodePtr makeHit (std::vector<int32_t> lanes, int32_t value);
NodePtr makeRest();
NodePtr makeSeq (std::vector<SeqItem> items);
NodePtr makeStack (std::vector<NodePtr> children);
NodePtr makeAlt (std::vector<NodePtr> children);
NodePtr makeChoice (std::vector<NodePtr> children);
NodePtr makeFast (NodePtr child, double factor);
NodePtr makeSlow (NodePtr child, int64_t n);

// Keeps the events from `from` on that start inside `span`, cut at its end.
void clipToSpan (EventBuffer& out, size_t from, const Span& span) noexcept;

// Capped least common multiple of periods (combined periods never exceed 64).
int64_t combinePeriods (int64_t acc, int64_t p) noexcept;

// Floor division of a cycle by a positive n: 0 <= remainder < n for any cycle.
struct FloorDiv
{
    int64_t quotient;
    int64_t remainder;
};
FloorDiv floorDiv (int64_t cycle, int64_t n) noexcept;

// Transforming nodes.
NodePtr makeProb (NodePtr child, double probability);
NodePtr makeRev (NodePtr child);
NodePtr makeShift (NodePtr child, double amount);
NodePtr makeIter (NodePtr child, int32_t n);
NodePtr makeChunk (NodePtr plain, NodePtr transformed, int32_t n);
NodePtr makePly (NodePtr child, int32_t n);
NodePtr makeSwing (NodePtr child, double amount);
NodePtr makeAccel (NodePtr child, double factor);
NodePtr makeRamp (NodePtr child, double from, double to);
NodePtr makeShape (NodePtr child, double levelMul, double levelAbs, double lengthMul, bool flag);
NodePtr makeCc (NodePtr child, int32_t controller);
NodePtr makeChannel (NodePtr child, int32_t channel);
NodePtr makeLane (NodePtr child, int32_t invert, int32_t offset, const ParseOptions& options);

// Euclidean rhythms.
std::vector<bool> bjorklund (int32_t hits, int32_t steps);
NodePtr makeEuclid (NodePtr child, int32_t hits, int32_t steps, int32_t rotation);

// Arpeggios.
NodePtr makeArp (NodePtr child, uint32_t mode, int32_t steps);

// Note index for arpeggio step `i` of a group of `n` notes ordered by lane, for a
// group starting at `s`; the caller limits it to n - 1. Modes 5 and above 11 play up.
uint64_t arpIndex (uint32_t mode, uint64_t i, uint64_t n, int64_t cycle, uint32_t seed, double s) noexcept;

} // namespace vessaro::detail
