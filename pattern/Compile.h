// Pelmor pattern language: compiling pattern text.
#pragma once

#include "Pattern.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vessaro
{

// Callbacks that adapt the parser to its user; any of them may be empty.
struct ParseOptions
{
    std::function<std::vector<int> (std::string_view word)> lanes;
    std::function<int (std::string_view word)> value;
    std::function<int (int lane)> toDegree;
    std::function<int (int degree)> fromDegree;
    // A non-empty answer refuses the word or verb and becomes the error message.
    std::function<std::string (std::string_view word)> refuse;
};

// Message thread (or any thread but the audio thread): allocates freely.
// Never throws a parse error; the result carries it.
CompileResult compile (std::string_view text, const ParseOptions& options);

} // namespace vessaro
