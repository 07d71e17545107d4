/*
 * Generates two audition signals: an 18-voice detuned sawtooth pad, swept through a two-stage
 * low-pass and soft-clipped, and pink noise shaped from xorshift white noise. prepare sets each
 * voice's pitch, vibrato, start phase and pan for the sample rate, then refreshes the cached pan
 * gains. render pulls one pad or noise frame per sample and writes left to even channels and right
 * to odd ones. prepare does not reset the noise state.
 */
#include "AuditionGenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr std::array<double, 6> noteFrequencies{ 55.0, 110.0, 164.81, 196.0, 261.63, 493.88 };
constexpr std::array<double, 3> detuneCents{ -7.0, 0.0, 8.0 };
constexpr std::array<double, 3> vibratoRates{ 0.071, 0.113, 0.157 };
constexpr std::array<double, 3> notePans{ -0.8, 0.0, 0.8 };
} // namespace

AuditionGenerator::AuditionGenerator()
{
    updatePanGains();
}

void AuditionGenerator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (size_t n = 0; n < noteFrequencies.size(); ++n)
    {
        for (size_t d = 0; d < detuneCents.size(); ++d)
        {
            // Voices are laid out note by note as 3n + d, so 6 notes times 3 detunes fill all 18;
            // note 2 with detune 1 is voice 7.
            auto& v = voices[3 * n + d];
            // The start phases are staggered so the saws do not line up: n = 1, d = 2 gives (7 +
            // 6) % 10 = 3, so the phase starts at 0.3.
            v.phase = static_cast<double> ((7 * n + 3 * d) % 10) / 10.0;
            v.increment = std::pow (2.0, detuneCents[d] / 1200.0) * noteFrequencies[n] / sampleRate;
            v.lfoPhase = static_cast<double> (n) / 6.0;
            v.lfoIncrement = (1.0 + 0.05 * static_cast<double> (n)) * vibratoRates[d] / sampleRate;
            v.depth = 1.0 / 300.0;
            // The lowest note stays centred, and each other note spreads its three detunes left,
            // centre and right.
            v.pan = n == 0 ? 0.0 : notePans[d];
        }
    }
    updatePanGains();

    sweepIncrement = 0.045 / sampleRate;
    sweepPhase = 0.0;
    lowLeft1 = lowLeft2 = lowRight1 = lowRight2 = 0.0;
}

void AuditionGenerator::updatePanGains() noexcept
{
    for (size_t k = 0; k < voices.size(); ++k)
    {
        // This is constant-power panning: pan -1 gives angle 0 and gains (1, 0), while pan 0 gives
        // pi/4 and about 0.707 on each side.
        const double angle = (voices[k].pan + 1.0) * std::numbers::pi / 4.0;
        panLeft[k] = std::cos (angle);
        panRight[k] = std::sin (angle);
    }
}

void AuditionGenerator::padSample (double& left, double& right) noexcept
{
    left = right = 0.0;

    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& v = voices[k];
        v.lfoPhase += v.lfoIncrement;
        if (v.lfoPhase >= 1.0)
            v.lfoPhase -= 1.0;
        // Vibrato scales the step by 2^(sin * depth), so the pitch swings by up to ±1/300 octave,
        // which is 4 cents.
        v.phase += std::exp2 (std::sin (2.0 * std::numbers::pi * v.lfoPhase) * v.depth) * v.increment;
        if (v.phase >= 1.0)
            v.phase -= 1.0;
        const double saw = 2.0 * v.phase - 1.0;
        left += panLeft[k] * saw;
        right += panRight[k] * saw;
    }

    left *= 0.028;
    right *= 0.028;

    sweepPhase += sweepIncrement;
    if (sweepPhase >= 1.0)
        sweepPhase -= 1.0;
    // The cutoff swings between 500 and 1600 Hz, one sweep about every 22 s (1 / 0.045).
    const double cutoffHz = 1050.0 + 550.0 * std::sin (2.0 * std::numbers::pi * sweepPhase);
    const double a = 1.0 - std::exp (-2.0 * std::numbers::pi * cutoffHz / sampleRate);

    // These are two cascaded one-pole stages per channel, each smoothing towards its input by a.
    lowLeft1 += (left - lowLeft1) * a;
    lowLeft2 += (lowLeft1 - lowLeft2) * a;
    lowRight1 += (right - lowRight1) * a;
    lowRight2 += (lowRight1 - lowRight2) * a;

    // tanh can reach 1.15 here, so the clamp in render caps the output at ±1.
    left = std::tanh (2.2 * lowLeft2) * 1.15;
    right = std::tanh (2.2 * lowRight2) * 1.15;
}

double AuditionGenerator::noiseSample() noexcept
{
    uint32_t x = noiseState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noiseState = x;
    return 2.0 * (static_cast<double> (x) / 4294967296.0) - 1.0;
}

double AuditionGenerator::pinkSample() noexcept
{
    const double white = noiseSample();
    // Three leaky integrators with different decays, plus some direct white, are summed to tilt
    // the spectrum towards pink; 0.08 sets the level.
    pink0 = 0.99765 * pink0 + 0.099046 * white;
    pink1 = 0.963 * pink1 + 0.2965164 * white;
    pink2 = 0.57 * pink2 + 1.0526913 * white;
    return (pink0 + pink1 + pink2 + 0.1848 * white) * 0.08;
}

void AuditionGenerator::render (float* const* channels, int numChannels, int numSamples, int mode) noexcept
{
    if ((mode != 1 && mode != 2) || numSamples < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        double left = 0.0, right = 0.0;
        if (mode == 1)
            padSample (left, right);
        else
            left = right = pinkSample();

        const auto l = static_cast<float> (std::clamp (left, -1.0, 1.0));
        const auto r = static_cast<float> (std::clamp (right, -1.0, 1.0));
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = (c % 2 == 0) ? l : r;
    }
}
