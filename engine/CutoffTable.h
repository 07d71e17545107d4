// Pelmor gate engine: the low-pass cutoff curve, tabulated so the audio thread
// needs no pow and tan per sample. Internal to the engine and its tests.
#pragma once

#include <array>
#include <cstddef>

class CutoffTable
{
public:
    static constexpr int intervals = 1024;

    // While no block is processed.
    void build (double sampleRate);

    double maxCutoff() const noexcept { return ceiling; }

    // tan (pi * fc / sampleRate) with fc = maxCutoff * 0.01^u, for u in 0..1.
    // Piecewise cubic through exact values and slopes; audio thread.
    double warp (double u) const noexcept
    {
        double x = u * intervals;
        x = x < 0.0 ? 0.0 : (x > intervals ? double (intervals) : x);
        int k = static_cast<int> (x);
        k = k < intervals ? k : intervals - 1;
        const double t = x - k;
        const auto& c = cubic[static_cast<std::size_t> (k)];
        return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
    }

    // The curve itself, for building the table and for checking it.
    static double exactWarp (double u, double sampleRate, double maxCutoff) noexcept;

private:
    double ceiling = 20000.0;
    std::array<std::array<double, 4>, intervals> cubic{};
};
