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

    // With g = tan(theta) and D = 1 + 0.7 sin(2 theta): c1 = (cos(2 theta) - 0.7 sin(2 theta)) / D,
    // c2 = sin(2 theta) / D, c3 = (1 - cos(2 theta)) / D, where theta = pi fc / rate falls
    // exponentially with u. Worked from the angle, c1 keeps its precision near 1.
    auto step = [&] (double u)
    {
        const double twoTheta = 2.0 * std::numbers::pi * ceiling * std::pow (0.01, u) / sampleRate;
        const double s = std::sin (twoTheta), c = std::cos (twoTheta);
        const double d = 1.0 + 0.7 * s;
        return std::array<double, 3>{ (c - 0.7 * s) / d, s / d, (1.0 - c) / d };
    };

    auto start = step (0.0);
    for (int k = 0; k < intervals; ++k)
    {
        const auto middle = step ((k + 0.5) / intervals);
        const auto end = step ((k + 1.0) / intervals);
        auto& p = pieces[static_cast<std::size_t> (k)];
        for (std::size_t i = 0; i < 3; ++i)
        {
            p[0][i] = start[i];
            p[1][i] = 4.0 * middle[i] - 3.0 * start[i] - end[i];
            p[2][i] = 2.0 * (start[i] + end[i]) - 4.0 * middle[i];
        }
        start = end;
    }
    pieces[intervals] = {};
    pieces[intervals][0] = start;
}
