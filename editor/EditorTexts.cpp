/*
 * Builds the editor's status texts. The error line turns the parser's UTF-8 byte offset into a
 * character position counted from 1, by stepping through the string one character at a time.
 */
#include "EditorTexts.h"

#include <Mutation.h>

int characterIndexOfByte (const juce::String& text, int byteOffset)
{
    int characters = 0;
    auto p = text.getCharPointer(); // UTF-8 in JUCE's strings
    const auto start = p.getAddress();

    while (! p.isEmpty())
    {
        auto next = p;
        ++next;
        // A byte offset inside a character counts that character as before it.
        if (next.getAddress() - start > byteOffset)
            break;
        p = next;
        ++characters;
    }

    return characters;
}

juce::String errorLineText (const juce::String& message, const juce::String& patternText, int byteOffset)
{
    // Adding 1 turns the number of characters before the error into a position counted from 1.
    return message + "  (at " + juce::String (characterIndexOfByte (patternText, byteOffset) + 1) + ")";
}

juce::String driftVaryText (bool vary) { return vary ? "Drift  vary" : "Drift  hold"; }

juce::String nothingFitsNotice (int mutationKind)
{
    return juce::String (vessaro::mutationName (mutationKind)) + ": nothing fits this pattern";
}
