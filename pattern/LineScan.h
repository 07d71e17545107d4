// Internal to the pattern library: the division of pattern text into lines,
// comments and definitions, shared by the compiler and the mutator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vessaro::detail
{

struct TextRange
{
    size_t begin = 0;
    size_t end = 0; // exclusive
};

struct DefinitionLine
{
    std::string name;
    size_t nameOffset = 0;
    size_t bodyBegin = 0;
    size_t bodyEnd = 0; // exclusive
};

struct LineScan
{
    std::vector<TextRange> comments;
    std::vector<DefinitionLine> definitions;
};

LineScan scanLines (std::string_view text);

// True for the 21 characters that end a word.
bool isStepDelimiter (char c) noexcept;

} // namespace vessaro::detail
