// The tempo a block runs at, from what the host reports. JUCE-free, so that the
// benchmarks measure the very rule the processor applies.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace hosttempo
{
// No music is faster; a larger tempo would start a new cycle every few
// samples and make a block's work grow without bound.
inline constexpr double maxBpm = 1000.0;

// The host's tempo when it can be used: finite and above zero (a tempo at or
// below zero would stop or reverse time, which defeats the engine's skipping of
// unchanged samples), held at maxBpm. Nothing otherwise: the block then runs on
// the "tempo" parameter, as without a host. Audio thread.
inline std::optional<double> usableBpm (double hostBpm) noexcept
{
    if (! std::isfinite (hostBpm) || hostBpm <= 0.0)
        return std::nullopt;
    return std::min (hostBpm, maxBpm);
}
} // namespace hosttempo
