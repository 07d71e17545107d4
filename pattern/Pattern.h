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

    // Never allocates: a full buffer drops the event and records that it did.
    void append (const Event& e) noexcept
    {
        if (count < slots.size())
            slots[count++] = e;
        else
            overflow = true;
    }

    // Readies the buffer for the next cycle; slots keep their stale contents.
    void clear() noexcept
    {
        count = 0;
        overflow = false;
        refillBudget();
    }

    // Every node visit of a query pays one unit, so that no text can make a query
    // run long on the audio thread: once the budget is spent the query stops and
    // reports it as a full buffer does. Pattern::query refills the budget.
    static constexpr size_t workBudget = 1 << 14;

    bool charge() noexcept
    {
        if (workLeft == 0)
        {
            overflow = true;
            return false;
        }
        --workLeft;
        return true;
    }

    // For loops that may run long: true, and flagged as dropped work, once the budget is spent.
    bool exhausted() noexcept
    {
        if (workLeft != 0)
            return false;
        overflow = true;
        return true;
    }

    // Reworking what a child appended (clipping, mirroring, shifting...) is paid from a
    // budget of its own, one unit per event, before the work: a deep chain of nodes that
    // each rewrite a full buffer would otherwise run long. Once it is spent the node drops
    // those events (flagged as dropped work) rather than pass them on half made, and
    // returns false. Within the budget nothing changes, even after the visits ran out.
    static constexpr size_t eventWorkBudget = 1 << 13;

    bool chargeEvents (size_t from) noexcept
    {
        const auto n = count > from ? count - from : 0;
        if (n <= eventWorkLeft)
        {
            eventWorkLeft -= n;
            return true;
        }
        eventWorkLeft = 0;
        count = from;
        overflow = true;
        return false;
    }

    // Pattern::query calls this before each cycle.
    void refillBudget() noexcept
    {
        workLeft = workBudget;
        eventWorkLeft = eventWorkBudget;
    }

    size_t capacity() const noexcept { return slots.size(); }

    std::vector<Event> slots;
    size_t count = 0;
    bool overflow = false;
    size_t workLeft = workBudget;
    size_t eventWorkLeft = eventWorkBudget;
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
