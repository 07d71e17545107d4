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

    // The same filter's step with its products multiplied out:
    // c1 = 2 a1 - 1, c2 = 2 a2, c3 = 2 a3.
    struct Step
    {
        double c1 = 1.0;
        double c2 = 0.0;
        double c3 = 0.0;
    };

    static constexpr int intervals = 1024;

    // While no block is processed.
    void build (double sampleRate);

    double maxCutoff() const noexcept { return ceiling; }

    // At cutoff maxCutoff * 0.01^u, u in 0..1 (outside, or not a number: the nearer
    // end, or 0). In terms of the warped angle the coefficients are bounded, smooth
    // curves, so parabolas through exact values at each interval's ends and middle
    // match them closely. Audio thread.
    Step at (double u) const noexcept
    {
        double x = u * intervals;
        x = x > 0.0 ? x : 0.0;
        x = x < intervals ? x : double (intervals);
        const int k = static_cast<int> (x); // the last piece is u = 1's, flat
        const double t = x - k;
        const auto& p = pieces[static_cast<std::size_t> (k)];
        return { p[0][0] + t * (p[1][0] + t * p[2][0]),
                 p[0][1] + t * (p[1][1] + t * p[2][1]),
                 p[0][2] + t * (p[1][2] + t * p[2][2]) };
    }

    // The coefficients from their defining formula, with pow and tan.
    static Coefficients exact (double u, double sampleRate, double maxCutoff) noexcept;

private:
    double ceiling = 20000.0;
    // Per interval, the parabola's terms by power of t, each for c1, c2 and c3.
    std::array<std::array<std::array<double, 3>, 3>, intervals + 1> pieces{};
};
