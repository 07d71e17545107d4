// The texts the editor window writes itself: the error line under the pattern
// field, the drift toggle's text and the notice of a mutation that found
// nothing to change. Pure functions, checked without a display.
#pragma once

#include <juce_core/juce_core.h>

// The parser's message and where it stopped, as "message  (at N)". The parser
// reports a byte offset into the UTF-8 text; N counts characters from 1, so an
// accented letter before the error does not shift it.
juce::String errorLineText (const juce::String& message, const juce::String& patternText, int byteOffset);

// Characters of `text` that lie before `byteOffset` bytes of its UTF-8 form; an
// offset past the end counts the whole text.
int characterIndexOfByte (const juce::String& text, int byteOffset);

// "Drift  vary" while the groove is re-rolled every cycle, else "Drift  hold".
juce::String driftVaryText (bool vary);

// "<kind's name>: nothing fits this pattern".
juce::String nothingFitsNotice (int mutationKind);
