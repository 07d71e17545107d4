// Pelmor pattern language: the values that queries, the engine and the editor exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vessaro
{

// One gate event of a queried cycle. Times are in cycles.
struct Event
{
    double start = 0.0;
    double length = 0.0;
    uint32_t lane = 0;
    double level = 1.0;
    double lengthFactor = 1.0;
    bool levelIsAbsolute = false;
    int32_t channel = 0;
    bool flag = false;
    int32_t controller = -1;
    int32_t value = -1;
};

// Fixed-capacity list that queries append into. Made once, reused for many
// cycles, so the audio thread's queries never grow a container.
struct EventBuffer
{
    explicit EventBuffer (size_t capacity);

    // Never allocates. A full buffer drops the event and records that it did; so does a
    // query whose work budget could not also pay for reworking it (see below).
    bool append (const Event& e) noexcept
    {
        if (count < slots.size() && owedWith (count + 1) <= workLeft)
        {
            slots[count++] = e;
            return true;
        }
        overflow = true;
        return false;
    }

    // Readies the buffer for the next cycle; slots keep their stale contents.
    void clear() noexcept
    {
        count = 0;
        overflow = false;
        refillBudget();
    }

    // No text may make a query run long on the audio thread. Every node visit costs one
    // unit of work, every event a node reworks (clips, mirrors, shifts...) its weight in
    // units. Work already promised is never refused: an event is appended only when the
    // budget can also pay every open rework above it, and a visit only from what is left
    // over. So a spent budget stops the query from growing, and what it had made is
    // finished and kept, earliest first, flagged as dropped work, as a full buffer keeps
    // its first events. 64 units an event of a full buffer: 1024 events that pass
    // through 62 reworking nodes stay inside it (`x*1024` followed by 61 `*1`), and the
    // worst text still renders in well under a millisecond.
    static constexpr size_t workBudget = size_t (64) << 10;

    // A visit that draws a random number costs `units` (the draw is dearer than the visit).
    bool charge (size_t units = 1) noexcept
    {
        if (owedWith (count) + units > workLeft)
        {
            // What is left over is too little for this visit: no later one may have it
            // either, or a loop of cheaper visits around this one would run on.
            workLeft = owedWith (count);
            overflow = true;
            return false;
        }
        workLeft -= units;
        return true;
    }

    // For loops that may run long: true, and flagged as dropped work, once no visit is left.
    bool exhausted() noexcept
    {
        if (owedWith (count) < workLeft)
            return false;
        overflow = true;
        return true;
    }

    // A node that reworks what its child appends opens its rework before the child's
    // query, from the count it found, ...
    void openRework (size_t from, size_t weight) noexcept
    {
        openWeight += weight;
        openFromSum += weight * from;
    }

    // ... and settles it before reworking: it pays for each event from `from` on, which
    // the budget always holds.
    void settleRework (size_t from, size_t weight) noexcept
    {
        const auto cost = weight * (count - from);
        workLeft -= cost < workLeft ? cost : workLeft;
        openWeight -= weight;
        openFromSum -= weight * from;
    }

    // Pattern::query calls this before each cycle.
    void refillBudget() noexcept
    {
        workLeft = workBudget;
        openWeight = 0;
        openFromSum = 0;
    }

    size_t capacity() const noexcept { return slots.size(); }

    std::vector<Event> slots;
    size_t count = 0;
    bool overflow = false;
    size_t workLeft = workBudget;

private:
    // Units the open reworks will spend on the first `n` events.
    size_t owedWith (size_t n) const noexcept { return openWeight * n - openFromSum; }

    size_t openWeight = 0;  // sum of the weights of the open reworks
    size_t openFromSum = 0; // sum of their weights times where each began
};

// Query window in cycles.
struct Span
{
    double begin = 0.0;
    double end = 0.0;
};

// Immutable node of a compiled tree, shared between threads and trees.
class Node
{
public:
    virtual ~Node() = default;
    // Appends this node's events for `cycle`, mapped into `span`. Audio thread safe:
    // reads only the tree, writes only `out`.
    virtual void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const = 0;
    virtual int64_t period() const = 0;
};

// Per-cycle event source used by the engine, the loop search and the mutator.
class CycleSource
{
public:
    virtual ~CycleSource() = default;
    virtual bool isEmpty() const = 0;
    virtual void query (int64_t cycle, EventBuffer& out) const = 0;
};

// A compiled pattern: a shared immutable tree and the seed handed to its queries.
class Pattern : public CycleSource
{
public:
    Pattern() = default;
    Pattern (std::shared_ptr<const Node> rootNode, uint32_t seedValue);
    Pattern (const Pattern&) = default;
    Pattern& operator= (const Pattern&) = default;

    bool isEmpty() const override { return root == nullptr; }
    void query (int64_t cycle, EventBuffer& out) const override;
    int64_t period() const;

    std::shared_ptr<const Node> root;
    uint32_t seed = 0;
};

struct CompileResult
{
    bool ok = false;
    Pattern pattern;
    size_t errorOffset = 0;
    std::string error;
};

// The one source of randomness of the notation: a pure function of its arguments.
double hash01 (uint32_t seed, int64_t cycle, double position) noexcept;

bool eventsEqual (const EventBuffer& a, const EventBuffer& b) noexcept;
bool samePatternOutput (const CycleSource& a, const CycleSource& b, int64_t cycles);
int64_t loopLength (const Pattern& pattern);

} // namespace vessaro
