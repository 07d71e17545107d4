#include "CutoffTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

CutoffTable::Coefficients CutoffTable::exact (double u, double sampleRate, double maxCutoff) noexcept
{
    const double fc = maxCutoff * std::pow (0.01, u);
    const double g = std::tan (std::numbers::pi * fc / sampleRate);
    const double a1 = 1.0 / (1.0 + g * (g + 1.4));
    const double a2 = g * a1;
    return { a1, a2, g * a2 };
}

void CutoffTable::build (double sampleRate)
{
    ceiling = std::min (0.45 * sampleRate, 20000.0);

    // With g = tan(theta): a1 = cos^2/D, a2 = sin cos/D, a3 = sin^2/D, where
    // D = 1 + 0.7 sin(2 theta); theta = pi fc / rate falls exponentially with u.
    const double step = 1.0 / intervals;
    const double logFactor = std::log (0.01);
    struct Node
    {
        double value[3];
        double slope[3]; // per interval
    };
    auto node = [&] (double u)
    {
        const double theta = std::numbers::pi * ceiling * std::pow (0.01, u) / sampleRate;
        const double dTheta = theta * logFactor * step;
        const double s = std::sin (2.0 * theta), c = std::cos (2.0 * theta);
        const double d = 1.0 + 0.7 * s;
        const double dd = 1.4 * c; // dD/dtheta
        const double n1 = 0.5 * (1.0 + c), n2 = 0.5 * s, n3 = 0.5 * (1.0 - c);
        const double dn1 = -s, dn2 = c, dn3 = s;
        Node result{};
        const double numerators[3] = { n1, n2, n3 };
        const double slopes[3] = { dn1, dn2, dn3 };
        for (int i = 0; i < 3; ++i)
        {
            result.value[i] = numerators[i] / d;
            result.slope[i] = (slopes[i] * d - numerators[i] * dd) / (d * d) * dTheta;
        }
        return result;
    };

    Node left = node (0.0);
    for (int k = 0; k < intervals; ++k)
    {
        const Node right = node ((k + 1) * step);
        for (int i = 0; i < 3; ++i)
        {
            auto& c = pieces[static_cast<std::size_t> (k)][static_cast<std::size_t> (i)];
            const double v0 = left.value[i], v1 = right.value[i];
            const double d0 = left.slope[i], d1 = right.slope[i];
            c = { v0, d0, 3.0 * (v1 - v0) - 2.0 * d0 - d1, 2.0 * (v0 - v1) + d0 + d1 };
        }
        left = right;
    }
}
