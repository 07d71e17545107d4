// Proves that block processing allocates nothing: this executable replaces the
// global operator new and counts what the rendering thread asks for while a
// block is processed.
#include "ProcessorHarness.h"
#include "ProcessorTestAccess.h"

#include <cstdlib>
#include <new>

namespace
{
// thread_local, so only allocations made by the thread inside a CountAllocations scope count;
// whatever other threads do meanwhile is left out.
thread_local bool counting = false;
thread_local long allocations = 0;

// Counts when this thread is counting, then mallocs; zero bytes become one so each successful new
// returns a distinct pointer, and failure throws std::bad_alloc.
void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// aligned_alloc wants the size as a whole multiple of the alignment: 100 bytes at alignment 64
// round to (100 + 63) / 64 * 64 = 128.
void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    const auto a = static_cast<std::size_t> (alignment);
    if (auto* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

// Counting lasts exactly as long as this object, so a block scope marks what is measured.
struct CountAllocations
{
    CountAllocations() { counting = true; }
    ~CountAllocations() { counting = false; }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms count like the others and turn a failed allocation into nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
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
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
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
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Memory from malloc and aligned_alloc both returns through free, so size and alignment arguments
// are ignored.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

using namespace pelmortest;

// Shows the replacement is in effect: new std::vector<int> (16) allocates twice, once for the
// vector object and once for its sixteen ints.
TEST (Allocation, TheCounterSeesAllocations)
{
    allocations = 0;
    {
        CountAllocations scope;
        auto* v = new std::vector<int> (16);
        delete v;
    }
    EXPECT_EQ (allocations, 2);
}

TEST (Allocation, ProcessBlockAllocatesNothing)
{
    const char* patterns[] = { "x ~ x [x x]", "x x x x x x x x x x x x x x x x", "<x [x x] ~>", "[x ~ x, ~ x ~ ~ x]", "", "x [~ x] . x ~ ~" };

    Rig rig (2, 256);
    rig.set (ParamIDs::midiOut, 1.0f);
    rig.set (ParamIDs::trigger, 1.0f);
    rig.set (ParamIDs::cycle, 0.0f);
    rig.set (ParamIDs::filter, 0.5f);
    rig.set (ParamIDs::stereo, 0.3f);
    rig.set (ParamIDs::swing, 0.4f);
    rig.set (ParamIDs::drift, 0.2f);
    rig.set (ParamIDs::evolve, 1.0f); // evolved patterns taken at their cycle
    rig.playHead.info.setBpm (180.0);
    rig.playHead.info.setIsPlaying (true);
    rig.playHead.info.setPpqPosition (0.0);
    rig.processor.setPlayHead (&rig.playHead);

    const juce::uint8 noteOnBytes[] = { 0x90, 64, 100 };
    const juce::uint8 noteOffBytes[] = { 0x80, 64, 0 };
    long blocks = 0, notesOut = 0;
    // Reset after setup, so setting up the rig does not count.
    allocations = 0;

    // 60 rounds of 50 blocks, then 400 more: 3400 blocks in all.
    for (int round = 0; round < 60; ++round)
    {
        // Message-thread work between blocks, as a user typing or changing settings.
        rig.processor.setPatternText (patterns[round % std::size (patterns)]);
        // Audition cycles through 0, 1 and 2, bypass is on every seventh round, MIDI out off every
        // fifth, and sync alternates, so blocks run under each setting and across each change.
        rig.set (ParamIDs::audition, (float)(round % 3));
        rig.set (ParamIDs::bypass, round % 7 == 6 ? 1.0f : 0.0f);
        rig.set (ParamIDs::midiOut, round % 5 == 4 ? 0.0f : 1.0f);
        rig.set (ParamIDs::sync, (float)(round % 2));

        for (int b = 0; b < 50; ++b, ++blocks)
        {
            rig.midi.clear();
            // Offsets 37·b and 53·b modulo 256 move the note-on and note-off to different sample
            // positions inside the block.
            rig.midi.addEvent (noteOnBytes, 3, (b * 37) % 256);
            rig.midi.addEvent (noteOffBytes, 3, (b * 53) % 256);

            {
                // Only processBlock is measured; the setters and MIDI filling above may allocate.
                CountAllocations scope;
                rig.processor.processBlock (rig.buffer, rig.midi);
            }

            // After processBlock the MIDI buffer holds what the processor sent, so this counts
            // output events.
            notesOut += rig.midi.getNumEvents();
            // One block of 256 samples at 180 bpm, 3 beats a second, and 48000 samples a second
            // advances 256 × 3 / 48000 = 0.016 beats.
            rig.playHead.info.setPpqPosition (*rig.playHead.info.getPpqPosition() + 256 * 3.0 / 48000.0);
        }

        // This scope lasts to the end of the round, so the bypassed block is measured too.
        CountAllocations scope;
        rig.processor.processBlockBypassed (rig.buffer, rig.midi);
    }

    // Timed evolution: the timer hands over patterns that blocks take at their cycle.
    rig.processor.setPatternText (patterns[0]);
    rig.set (ParamIDs::bypass, 0.0f);
    for (int b = 0; b < 400; ++b, ++blocks)
    {
        {
            CountAllocations scope;
            rig.processor.processBlock (rig.buffer, rig.midi);
        }
        rig.playHead.info.setPpqPosition (*rig.playHead.info.getPpqPosition() + 256 * 3.0 / 48000.0);
        // The timer tick runs outside any counting scope, between blocks.
        ProcessorTestAccess::tick (rig.processor);
    }

    EXPECT_EQ (allocations, 0) << "over " << blocks << " blocks";
    EXPECT_GT (notesOut, 100);                        // the gate really played and sent notes
    EXPECT_GE (rig.processor.undoHistory.size(), 4u); // and evolved
}
