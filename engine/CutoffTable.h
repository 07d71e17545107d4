// Pelmor gate engine: the low-pass coefficients as the envelope moves the cutoff,
// tabulated so the audio thread needs no pow and tan per sample. Internal to the
// engine and its tests.
#pragma once

#include <array>
#include <cstddef>

class CutoffTable
{
public:
    // The trapezoidal state-variable low-pass's a1, a2 and a3 (damping 1.4).
    struct Coefficients
    {
        double a1 = 1.0;
        double a2 = 0.0;
        double a3 = 0.0;
    };

    static constexpr int intervals = 256;

    // While no block is processed.
    void build (double sampleRate);

    double maxCutoff() const noexcept { return ceiling; }

    // At cutoff maxCutoff * 0.01^u, u in 0..1. In terms of the warped angle the
    // coefficients are bounded, smooth curves, so cubic pieces through exact
    // values and slopes match them closely. Audio thread.
    Coefficients at (double u) const noexcept
    {
        double x = u * intervals;
        x = x < 0.0 ? 0.0 : (x > intervals ? double (intervals) : x);
        int k = static_cast<int> (x);
        k = k < intervals ? k : intervals - 1;
        const double t = x - k;
        const auto& p = pieces[static_cast<std::size_t> (k)];
        return { cubic (p[0], t), cubic (p[1], t), cubic (p[2], t) };
    }

    // The coefficients from their defining formula, with pow and tan.
    static Coefficients exact (double u, double sampleRate, double maxCutoff) noexcept;

private:
    using Cubic = std::array<double, 4>;

    static double cubic (const Cubic& c, double t) noexcept
    {
        return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
    }

    double ceiling = 20000.0;
    std::array<std::array<Cubic, 3>, intervals> pieces{};
};
