/*
 * Checks the audition source in its three modes. Mode 1, the pad, repeats exactly after prepare
 * and changes with the sample rate. Mode 2, the noise, follows a xorshift sequence from a fixed
 * seed that prepare neither restarts nor alters. Mode 0 leaves the buffers as they were. Every
 * mode lays the stereo pair across any number of channels and stays within [-1, 1].
 */
#include "AuditionGenerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<std::vector<float>> renderSource (AuditionGenerator& source, int numChannels, int numSamples, int mode)
{
    // Buffers start at 0.25, so a mode that writes nothing leaves that value visible.
    std::vector<std::vector<float>> out (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (numSamples), 0.25f));
    std::vector<float*> pointers;
    for (auto& c : out)
        pointers.push_back (c.data());
    source.render (pointers.data(), numChannels, numSamples, mode);
    return out;
}

// Uses the 32-bit xorshift with shifts 13, 17 and 5, which reproduces the generator's noise draws.
uint32_t xorShift (uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace

TEST (Audition, PadIsDeterministicAfterPrepare)
{
    AuditionGenerator a, b;
    a.prepare (48000);
    b.prepare (48000);
    const auto first = renderSource (a, 2, 4800, 1);
    EXPECT_EQ (first, renderSource (b, 2, 4800, 1));
    EXPECT_NE (first[0], first[1]); // the voices are panned apart

    a.prepare (48000); // restarts the pad
    EXPECT_EQ (renderSource (a, 2, 4800, 1), first);

    AuditionGenerator c;
    c.prepare (44100);
    EXPECT_NE (renderSource (c, 2, 4800, 1), first);
}

TEST (Audition, NoiseRunsOnFromItsSeed)
{
    AuditionGenerator source;
    uint32_t state = 0x12345678u;
    for (int i = 0; i < 3; ++i)
    {
        state = xorShift (state);
        // Dividing by 2^32 maps the state into [0, 1); doubling and subtracting 1 gives [-1, 1).
        EXPECT_EQ (source.noiseSample(), 2.0 * (state / 4294967296.0) - 1.0);
    }
    source.prepare (48000); // does not restart the noise
    state = xorShift (state);
    EXPECT_EQ (source.noiseSample(), 2.0 * (state / 4294967296.0) - 1.0);

    AuditionGenerator a, b;
    b.prepare (96000);
    // One source was never prepared and the other was prepared at 96000, yet both give the same
    // noise, so the rate plays no part in it.
    EXPECT_EQ (renderSource (a, 1, 1000, 2), renderSource (b, 1, 1000, 2));
}

TEST (Audition, RenderLayout)
{
    struct Case
    {
        int mode;
        int numChannels;
    };
    for (const auto& c : { Case{ 1, 1 }, Case{ 1, 4 }, Case{ 2, 3 }, Case{ 0, 2 } })
    {
        SCOPED_TRACE (::testing::Message() << "mode " << c.mode << ", " << c.numChannels << " channels");
        AuditionGenerator source, twin;
        source.prepare (48000);
        twin.prepare (48000);
        const auto out = renderSource (source, c.numChannels, 2000, c.mode);
        const auto pair = renderSource (twin, 2, 2000, c.mode);
        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            // Channels alternate left and right: with 4 channels, 0 and 2 match the pair's first
            // channel and 1 and 3 its second.
            const auto& expected = c.mode == 0 ? std::vector<float> (2000, 0.25f) : pair[static_cast<size_t> (ch % 2)];
            EXPECT_EQ (out[static_cast<size_t> (ch)], expected) << "channel " << ch;
            for (float s : out[static_cast<size_t> (ch)])
                ASSERT_TRUE (s >= -1.0f && s <= 1.0f);
        }
    }
}
