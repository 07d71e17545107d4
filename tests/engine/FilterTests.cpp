#include "CutoffTable.h"
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// The gate's low-pass, one sample, from given coefficients.
struct LowPass
{
    double ic1eq = 0.0, ic2eq = 0.0;

    float process (float sample, const CutoffTable::Coefficients& k)
    {
        const auto [a1, a2, a3] = k;
        const double diff = double (sample) - ic2eq;
        const double band = a1 * ic1eq + a2 * diff;
        const double low = ic2eq + a2 * ic1eq + a3 * diff;
        ic1eq = 2.0 * band - ic1eq;
        ic2eq = 2.0 * low - ic2eq;
        return float (low);
    }
};
} // namespace

TEST (Filter, TableFollowsTheCoefficientCurves)
{
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        CutoffTable table;
        table.build (rate);
        EXPECT_EQ (table.maxCutoff(), std::min (0.45 * rate, 20000.0));
        for (int k = 0; k <= 100000; ++k)
        {
            const double u = k / 100000.0;
            const auto exact = CutoffTable::exact (u, rate, table.maxCutoff());
            const auto tabled = table.at (u);
            ASSERT_NEAR (tabled.c1, 2.0 * exact.a1 - 1.0, 1e-7) << "u " << u;
            ASSERT_NEAR (tabled.c2, 2.0 * exact.a2, 1e-7) << "u " << u;
            ASSERT_NEAR (tabled.c3, 2.0 * exact.a3, 1e-7) << "u " << u;
        }
    }
}

TEST (Filter, TabledFilterStaysWithinTolerance)
{
    // A gate-like envelope over noise: every output sample of the tabled filter
    // stays within 1e-5 of the filter computed with pow and tan.
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 192000.0 })
    {
        for (double depth : { 0.2, 1.0 })
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, depth " << depth);
            CutoffTable table;
            table.build (rate);
            LowPass tabled, exact;
            std::mt19937 random (7);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
            const double attack = std::exp (-1.0 / (0.002 * rate));
            const double release = std::exp (-1.0 / (0.02 * rate));
            double env = 1.0;
            double worst = 0.0;
            for (int i = 0; i < 4 * int (rate); ++i)
            {
                const double target = (i / int (rate / 7)) % 2 == 0 ? 1.0 : 0.0;
                env = (env - target) * (target > env ? attack : release) + target;
                const float in = noise (random);
                const double u = (1.0 - env) * depth;
                const float a = tabled.process (in, pelmortest::formulaCoefficients (table.at (u)));
                const float b = exact.process (in, CutoffTable::exact (u, rate, table.maxCutoff()));
                worst = std::max (worst, double (std::abs (a - b)));
            }
            EXPECT_LT (worst, 1e-5);
        }
    }
}

TEST (Filter, BlocksOfNoChannelsOrManyFilterOnlyTheFirstTwo)
{
    // A host may hand over no channels at all, or more than two: the filter touches the
    // first two, and never a channel that is not there.
    for (int numChannels : { 0, 1, 3 })
    {
        SCOPED_TRACE (numChannels);
        pelmortest::EngineRig rig (48000.0, numChannels);
        rig.setPattern ("x ~ [x x] ~");
        rig.params.filter = 0.8;
        rig.render (48000, 512, 0.5f);
        if (numChannels == 3)
        {
            // The gate alone leaves constant input constant where it is open; the filter
            // rounds the first channel's steps, not the third's.
            EXPECT_NE (rig.channels[0], rig.channels[2]);
        }
        EXPECT_EQ (rig.rendered, 48000);
    }
}
