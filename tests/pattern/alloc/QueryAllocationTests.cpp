// Queries run on the audio thread, which must never reach the allocator: this
// program replaces the global operator new and counts what a query asks of it.
#include "Nodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Global and atomic, so while the flag is set an allocation on any thread counts; the tests raise
// it only around the queries, leaving setup free to allocate.
std::atomic<bool> counting{ false };
std::atomic<size_t> allocations{ 0 };

// Counts first, then takes memory from malloc; a zero-byte request asks for one byte so each
// successful new still returns a distinct non-null pointer, and a failed malloc throws
// std::bad_alloc as the throwing forms of new must.
void* allocate (size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// std::aligned_alloc wants a size that is a whole multiple of the alignment, so the size is
// rounded up: 40 bytes at alignment 32 become (40 + 31) / 32 * 32 = 64, and a zero size asks for
// one alignment's worth.
void* allocateAligned (size_t size, std::align_val_t align)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    const auto a = static_cast<size_t> (align);
    const auto rounded = (size + a - 1) / a * a;
    if (auto* p = std::aligned_alloc (a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
// The nothrow form still counts, but turns the std::bad_alloc from allocate into a null return.
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void* operator new (size_t size, std::align_val_t align) { return allocateAligned (size, align); }
void* operator new[] (size_t size, std::align_val_t align) { return allocateAligned (size, align); }
// Memory from both malloc and aligned_alloc goes back through free, so every delete form ignores
// its size and alignment arguments.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { std::free (p); }

using namespace vessaro;
using namespace vessaro::detail;

namespace
{
// A tree holding every node class, arpeggios in every mode among them.
NodePtr everyNodeClass()
{
    const auto x = makeHit ({ 0 }, -1);
    const auto chord = makeHit ({ 3, 0, 2, 1 }, 4);
    const auto base = makeSeq ({ { chord, 1.0 }, { makeRest(), 0.5 }, { makeHit ({ 2, 5 }, 1), 1.0 }, { x, 1.0 } });
    const auto alt = makeAlt ({ base, makeFast (base, 2.5) });
    const auto choice = makeChoice ({ alt, makeSlow (base, 3) });
    const auto layers = makeStack ({ choice, makeEuclid (chord, 3, 8, 1), makeProb (base, 0.6) });

    ParseOptions scale;
    // Lanes 0 to 3 map to themselves as degrees and any other lane to a far-off degree; fromDegree
    // adds one to every degree.
    scale.toDegree = [] (int lane)
    { return lane < 4 ? lane : -100000; };
    scale.fromDegree = [] (int degree)
    { return degree + 1; };

    NodePtr n = layers;
    n = makeRev (n);
    n = makeShift (n, 0.25);
    n = makeIter (n, 3);
    // The chunk takes n twice, once plain and once reversed, so one subtree is shared by two
    // parents.
    n = makeChunk (n, makeRev (n), 4);
    n = makePly (n, 2);
    n = makeSwing (n, 0.5);
    n = makeAccel (n, 1.5);
    n = makeRamp (n, 0.2, 0.8);
    n = makeShape (n, 0.5, -1.0, 1.5, true);
    n = makeCc (n, 7);
    n = makeChannel (n, 2);
    n = makeLane (n, 0, 2, scale);
    n = makeLane (n, 1, 0, scale);

    std::vector<NodePtr> arps;
    // Modes 0 through 12 inclusive, each built with 0 and with 6, give 26 arpeggios stacked over
    // the same tree.
    for (uint32_t mode = 0; mode <= 12; ++mode)
    {
        arps.push_back (makeArp (n, mode, 0));
        arps.push_back (makeArp (n, mode, 6));
    }
    return makeStack (std::move (arps));
}
} // namespace

TEST (QueryAllocation, QueriesNeverAllocate)
{
    const Pattern pattern (everyNodeClass(), 0);
    EventBuffer buffer (1024);
    size_t events = 0;

    // The pattern and buffer already exist and the counter is reset before the flag goes up, so
    // only the queries are measured.
    allocations = 0;
    counting = true;
    // Eighty cycles, eight of them before zero, so negative cycles are queried too.
    for (int64_t cycle = -8; cycle < 72; ++cycle)
    {
        buffer.clear();
        pattern.query (cycle, buffer);
        events += buffer.count;
    }
    counting = false;

    EXPECT_EQ (allocations.load(), 0u);
    // A tree that yielded no events would meet the zero-allocation check trivially.
    EXPECT_GT (events, 0u);
}

TEST (QueryAllocation, ArpeggiosInANearlyFullBufferNeverAllocate)
{
    // 256 notes in 64 chords: with 600 events already there, the buffer's tail
    // cannot hold them, and the arpeggio works elsewhere.
    const auto chords = makeFast (makeHit ({ 0, 1, 2, 3 }, -1), 64.0);
    std::vector<NodePtr> arps;
    // Modes 0 through 11: twelve arpeggios, the 12 in the final count.
    for (uint32_t mode = 0; mode <= 11; ++mode)
        arps.push_back (makeArp (chords, mode, 4));

    EventBuffer buffer (1024);
    size_t events = 0;

    allocations = 0;
    counting = true;
    for (const auto& arp : arps)
    {
        buffer.clear();
        // The fillers are appended while counting, so append must not allocate either.
        for (int i = 0; i < 600; ++i)
            buffer.append (Event{});
        arp->query ({ 0.0, 1.0 }, 1, 0, buffer);
        // Subtracting the 600 fillers counts only what the arpeggio added.
        events += buffer.count - 600;
    }
    counting = false;

    EXPECT_EQ (allocations.load(), 0u);
    // 12 arpeggios times 256 notes is 3072: each one emits every note even with the buffer nearly
    // full.
    EXPECT_EQ (events, 12u * 256u);
}
