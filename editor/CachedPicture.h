// A drawing that does not change from frame to frame, made once into an image at the
// display's pixel scale and copied at every paint until what it depends on changes.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

class CachedPicture
{
public:
    // Message thread, while painting: draws `draw`'s picture of a width x height area at
    // (0, 0) of `g`. The image is made again when the size, the display's scale or `key`
    // changed since it was made. At a scale that would not copy it pixel for pixel (not a
    // whole number), the picture is drawn straight into `g`, as without the cache.
    void paint (juce::Graphics& g, int width, int height, uint64_t key, bool opaque,
                const std::function<void (juce::Graphics&)>& draw);

    // Makes the image again at the next paint.
    void forget() noexcept { image = {}; }

private:
    juce::Image image;
    float imageScale = 0.0f;
    uint64_t imageKey = 0;
};
