// Pelmor gate engine: swing and drift, the reshaping of a cycle's events before the gate plays them.
#pragma once

#include "Pattern.h"

#include <array>
#include <cstdint>

// Moves on-grid events by a share of a grid step and scales every event's level.
struct GrooveTemplate
{
    double grid = 0.0;                // grid step in cycles; 1e-6 or less: gridStep of the buffer
    int32_t steps = 1;                // used clamped to 1..16
    std::array<double, 16> offsets{}; // shift in grid steps per grid position, at full amount
    std::array<double, 16> levels{};  // level multiplier per grid position, at full amount
};

// The template behind the Swing parameter: odd grid positions move later by half a step.
constexpr GrooveTemplate swingTemplate() noexcept
{
    GrooveTemplate groove;
    groove.grid = 0.0;
    groove.steps = 2;
    groove.offsets[1] = 0.5;
    groove.levels[0] = 1.0;
    groove.levels[1] = 1.0;
    return groove;
}

// The stereo and swing grid of a cycle: 1/8, 1/16, 1/32 or 1/64 of a cycle,
// from the shortest event. Any thread; pure.
double gridStep (const vessaro::EventBuffer& events) noexcept;

// Reshapes a cycle's events in place. Any thread, no allocation; the same
// arguments always give the same result.
void applyGroove (vessaro::EventBuffer& events, int64_t cycle, GrooveTemplate groove,
                  double amount, double drift, bool vary) noexcept;

// What the engine plays, for anyone drawing a cycle: the swing template at `swing`.
void applySwingDrift (vessaro::EventBuffer& events, int64_t cycle, double swing, double drift, bool vary) noexcept;
