// The temporary folder that stands in for the user's home in the preset tests.
#pragma once

#include <juce_core/juce_core.h>

namespace pelmortest
{
// Set as HOME before anything asks JUCE for a user folder; also the working
// directory, so that a file written to a relative path would show up here.
const juce::File& testHome();
} // namespace pelmortest
