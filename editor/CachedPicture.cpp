/*
 * Keeps a drawing as an image at the display's physical pixel scale and copies it back at each
 * paint. It draws again only when the size, the scale or the key changes. Empty areas, and scales
 * below 1 or not whole, skip the image and call draw directly.
 */
#include "CachedPicture.h"

#include <cmath>

void CachedPicture::paint (juce::Graphics& g, int width, int height, uint64_t key, bool opaque,
                           const std::function<void (juce::Graphics&)>& draw)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (width <= 0 || height <= 0 || scale < 1.0f || scale != std::floor (scale))
    {
        draw (g);
        return;
    }

    // Example: a 200 x 100 area at scale 2 gives a 400 x 200 image.
    const auto w = (int)std::lround (width * scale);
    const auto h = (int)std::lround (height * scale);
    if (! image.isValid() || image.getWidth() != w || image.getHeight() != h || imageScale != scale || imageKey != key)
    {
        image = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, w, h, ! opaque);
        juce::Graphics ig (image);
        // draw works in logical units, and this transform maps them onto the image's physical
        // pixels.
        ig.addTransform (juce::AffineTransform::scale (scale));
        draw (ig);
        imageScale = scale;
        imageKey = key;
    }

    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    // Scaling by 1/scale puts each image pixel on one device pixel. Setting the opacity to 1 first
    // stops an opacity already set on g from fading the copy.
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}
