// The gate's seventeen parameters: IDs, choice lists, value texts and the tables
// that turn choice indexes into musical quantities.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace ParamIDs
{
inline constexpr const char* attack = "attack";
inline constexpr const char* release = "release";
inline constexpr const char* length = "length";
inline constexpr const char* swing = "swing";
inline constexpr const char* drift = "drift";
inline constexpr const char* driftVary = "driftvary";
inline constexpr const char* mix = "mix";
inline constexpr const char* stereo = "stereo";
inline constexpr const char* filter = "filter";
inline constexpr const char* midiOut = "midiout";
inline constexpr const char* cycle = "cycle";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* audition = "audition";
inline constexpr const char* sync = "sync";
inline constexpr const char* evolve = "evolve";
inline constexpr const char* trigger = "trigger";
inline constexpr const char* tempo = "tempo";
} // namespace ParamIDs

// Plain default values; also what the audio thread uses in place of a value
// that is not a finite number (hosts and restored states can hold "nan").
namespace ParamDefaults
{
inline constexpr float attack = 2.0f;
inline constexpr float release = 20.0f;
inline constexpr float length = 1.0f;
inline constexpr float swing = 0.0f;
inline constexpr float drift = 0.0f;
inline constexpr float driftVary = 0.0f;
inline constexpr float mix = 1.0f;
inline constexpr float stereo = 0.0f;
inline constexpr float filter = 0.0f;
inline constexpr float midiOut = 0.0f;
inline constexpr float cycle = 2.0f;
inline constexpr float bypass = 0.0f;
inline constexpr float audition = 0.0f;
inline constexpr float sync = 0.0f;
inline constexpr float evolve = 0.0f;
inline constexpr float trigger = 0.0f;
inline constexpr float tempo = 120.0f;
} // namespace ParamDefaults

// Audio thread: a parameter's plain value, or its default when it is not finite.
inline float readParameter (const std::atomic<float>* raw, float fallback) noexcept
{
    const auto value = raw->load (std::memory_order_relaxed);
    return std::isfinite (value) ? value : fallback;
}

inline bool isOn (float raw) noexcept { return raw > 0.5f; }

extern const juce::StringArray cycleChoices;
extern const juce::StringArray auditionChoices;
extern const juce::StringArray syncChoices;
extern const juce::StringArray evolveChoices;
extern const juce::StringArray triggerChoices;

// Cycle length in beats, indexed by the "cycle" choice.
inline constexpr std::array<double, 5> beatsPerCycleTable{ 1.0, 2.0, 4.0, 8.0, 16.0 };
// Cycles between evolutions, indexed by the "evolve" choice (0 = off).
inline constexpr std::array<int32_t, 6> cyclesPerEvolutionTable{ 0, 1, 2, 4, 8, 16 };

// A choice's raw value, rounded and held inside a table of `size` entries.
inline int choiceIndex (float raw, int size) noexcept
{
    return juce::jlimit (0, size - 1, juce::roundToInt (raw));
}

inline double beatsPerCycleFor (float rawCycle) noexcept
{
    return beatsPerCycleTable[(size_t)choiceIndex (rawCycle, (int)beatsPerCycleTable.size())];
}

inline int32_t cyclesPerEvolutionFor (float rawEvolve) noexcept
{
    return cyclesPerEvolutionTable[(size_t)choiceIndex (rawEvolve, (int)cyclesPerEvolutionTable.size())];
}

juce::String formatPercent (float value, int maximumLength);
juce::String formatMilliseconds (float value, int maximumLength);
