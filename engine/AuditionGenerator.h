// Pelmor audition sources: a slow pad chord and pink noise that stand in for the
// input, so the gate can be heard without a signal. Standard library only.
#pragma once

#include <array>
#include <cstdint>

class AuditionGenerator
{
public:
    // One sawtooth oscillator of the pad.
    struct Voice
    {
        double phase = 0.0;        // 0..1
        double increment = 0.0;    // phase step per sample
        double lfoPhase = 0.0;     // 0..1
        double lfoIncrement = 0.0; // vibrato phase step per sample
        double depth = 0.0;        // vibrato depth in octaves
        double pan = 0.0;          // -1 left .. 1 right
    };

    static constexpr int numVoices = 18;

    AuditionGenerator();

    // While no block is processed: restarts the pad for the rate; the noise runs on.
    void prepare (double sampleRate);

    // Audio thread: the next pad sample.
    void padSample (double& left, double& right) noexcept;

    // Audio thread: the next white-noise value, -1..1.
    double noiseSample() noexcept;

    // Audio thread: fills the channels with the pad (mode 1) or pink noise (mode 2),
    // left into even channels, right into odd ones; any other mode does nothing.
    void render (float* const* channels, int numChannels, int numSamples, int mode) noexcept;

private:
    double pinkSample() noexcept;
    void updatePanGains() noexcept;

    double sampleRate = 44100.0;
    std::array<Voice, numVoices> voices{};
    double sweepPhase = 0.0;
    double sweepIncrement = 0.0;
    double lowLeft1 = 0.0, lowLeft2 = 0.0;
    double lowRight1 = 0.0, lowRight2 = 0.0;
    uint32_t noiseState = 0x12345678u;
    double pink0 = 0.0, pink1 = 0.0, pink2 = 0.0;

    // cos and sin of each voice's pan angle: they change only with the voices.
    std::array<double, numVoices> panLeft{};
    std::array<double, numVoices> panRight{};
};
