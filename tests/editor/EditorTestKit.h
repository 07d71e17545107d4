// What the editor component tests share: synthetic mouse events, pictures of
// drawings and the snapshots a person looks at.
#pragma once

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace editortest
{
// A mouse event of the main mouse source, at `position` in the component's own pixels.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    const auto down = downAt.x < 0.0f ? position : downAt;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, 1, false);
}

// Draws into a transparent picture of the given size.
inline juce::Image picture (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Two colours that differ by no more than `tolerance` in any channel.
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs ((int)a.getRed() - (int)b.getRed()) <= tolerance
           && std::abs ((int)a.getGreen() - (int)b.getGreen()) <= tolerance
           && std::abs ((int)a.getBlue() - (int)b.getBlue()) <= tolerance
           && std::abs ((int)a.getAlpha() - (int)b.getAlpha()) <= tolerance;
}

// How many pixels satisfy `test`.
inline int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& test)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++n;
    return n;
}

inline bool isBlank (const juce::Image& image)
{
    return countPixels (image, [] (juce::Colour c)
                        { return c.getAlpha() != 0; })
           == 0;
}

// Saves a PNG of the component as it draws itself, into the build's snapshot folder.
inline void writeSnapshot (juce::Component& component, const juce::String& name)
{
    const juce::File folder (PELMOR_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();

    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    {
        juce::Graphics g (image);
        // The background the component sits on in the editor.
        g.fillAll (juce::Colour (0xff0c0b10));
        component.paintEntireComponent (g, true);
    }
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}
} // namespace editortest
