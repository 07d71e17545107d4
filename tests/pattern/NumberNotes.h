// Test helpers: a note context in which notes are written as their own degrees.
#pragma once

#include "Mutation.h"

#include <charconv>
#include <string>
#include <string_view>

namespace pelmortest
{

// "4" stands on degree 4 and moves to "6" by 2; any other word is far off every scale.
inline int numberDegree (std::string_view word)
{
    int degree = 0;
    const auto [end, error] = std::from_chars (word.data(), word.data() + word.size(), degree);
    return error == std::errc() && end == word.data() + word.size() ? degree : -100000;
}

inline vessaro::MutationContext numberNotes()
{
    vessaro::MutationContext context;
    context.degreeOf = numberDegree;
    context.moveByDegrees = [] (std::string_view word, int steps)
    { return std::to_string (numberDegree (word) + steps); };
    return context;
}

} // namespace pelmortest
