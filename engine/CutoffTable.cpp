#include "CutoffTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double CutoffTable::exactWarp (double u, double sampleRate, double maxCutoff) noexcept
{
    const double fc = maxCutoff * std::pow (0.01, u);
    return std::tan (std::numbers::pi * fc / sampleRate);
}

void CutoffTable::build (double sampleRate)
{
    ceiling = std::min (0.45 * sampleRate, 20000.0);

    // Cubic Hermite pieces through exact values and slopes: the curve is smooth
    // on 0..1, so the pieces stay far inside the accuracy the filter needs.
    const double step = 1.0 / intervals;
    const double logFactor = std::log (0.01);
    auto valueAndSlope = [&] (double u, double& value, double& slope)
    {
        const double angle = std::numbers::pi * ceiling * std::pow (0.01, u) / sampleRate;
        value = std::tan (angle);
        slope = (1.0 + value * value) * angle * logFactor * step; // per interval
    };

    double v0 = 0.0, d0 = 0.0;
    valueAndSlope (0.0, v0, d0);
    for (int k = 0; k < intervals; ++k)
    {
        double v1 = 0.0, d1 = 0.0;
        valueAndSlope ((k + 1) * step, v1, d1);
        auto& c = cubic[static_cast<size_t> (k)];
        c[0] = v0;
        c[1] = d0;
        c[2] = 3.0 * (v1 - v0) - 2.0 * d0 - d1;
        c[3] = 2.0 * (v0 - v1) + d0 + d1;
        v0 = v1;
        d0 = d1;
    }
}
