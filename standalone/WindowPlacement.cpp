#include "WindowPlacement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace pelmor::standalone
{
namespace
{
    // The title strip a user drags the window by, and how much of its width must be
    // on a display to grab it.
    constexpr int64_t stripHeight = 24;
    constexpr int64_t gripWidth = 64;

    // A plain decimal integer that fits an int, as the window writes it; anything
    // else counts as no stored position.
    std::optional<int> parseCoordinate (const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto digits = trimmed.startsWithChar ('-') ? trimmed.substring (1) : trimmed;

        if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly ("0123456789"))
            return std::nullopt;

        const auto value = trimmed.getLargeIntValue();

        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return std::nullopt;

        return static_cast<int> (value);
    }
} // namespace

std::optional<juce::Point<int>> restoredWindowPosition (const juce::String& storedX,
                                                        const juce::String& storedY,
                                                        int windowWidth,
                                                        const juce::Array<juce::Rectangle<int>>& userAreas)
{
    const auto x = parseCoordinate (storedX);
    const auto y = parseCoordinate (storedY);

    if (! x.has_value() || ! y.has_value())
        return std::nullopt;

    const int64_t left = *x;
    const int64_t top = *y;
    const int64_t right = left + std::max<int64_t> (windowWidth, 1);
    const int64_t neededWidth = std::min<int64_t> (gripWidth, right - left);

    for (const auto& area : userAreas)
    {
        const int64_t areaLeft = area.getX();
        const int64_t areaTop = area.getY();
        const int64_t areaRight = areaLeft + area.getWidth();
        const int64_t areaBottom = areaTop + area.getHeight();

        const auto onScreenWidth = std::min (right, areaRight) - std::max (left, areaLeft);

        if (top >= areaTop && top + stripHeight <= areaBottom && onScreenWidth >= neededWidth)
            return juce::Point<int> (*x, *y);
    }

    return std::nullopt;
}

void storeWindowPosition (juce::PropertySet& settings, juce::Point<int> position)
{
    settings.setValue ("windowX", position.x);
    settings.setValue ("windowY", position.y);
}
} // namespace pelmor::standalone
