// Texts built to make a compile or a query work as hard as the notation allows.
#pragma once

#include <string>
#include <vector>

namespace pelmorbench
{

inline std::string repeat (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

inline std::string nested (const std::string& open, const std::string& inner, const std::string& close, int n)
{
    return repeat (open, n) + inner + repeat (close, n);
}

// About `bytes` of definitions in chains of 256, each line but a chain's first naming
// the one before, and a main line that plays the last of every chain: a compile must
// find every name among all the others. A chain stops well inside the nesting limit,
// so a text of any length compiles.
inline std::string definitionsText (size_t bytes)
{
    constexpr int chainLength = 256;
    std::string text;
    int count = 0;
    for (; text.size() < bytes; ++count)
    {
        // Appended piece by piece: GCC's -Wrestrict misreads "d" + std::string at -O3.
        const auto name = std::to_string (count);
        text.append ("d").append (name).append (" = ");
        if (count % chainLength == 0)
            text.append ("x ~ [x x]");
        else
            text.append ("d").append (std::to_string (count - 1)).append (" ~ x?");
        text.append (" // line ").append (name).append ("\n");
    }

    for (int last = chainLength - 1; last < count; last += chainLength)
        text.append ("d").append (std::to_string (last)).append (" ");
    if (count % chainLength != 0)
        text.append ("d").append (std::to_string (count - 1));
    return text;
}

// About `bytes` of Euclidean steps of up to 64 steps, rotations included.
inline std::string euclidText (size_t bytes)
{
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
    {
        const auto steps = 33 + i % 32;
        text.append ("x(").append (std::to_string (1 + (i * 7) % (steps - 1))).append (",");
        text.append (std::to_string (steps)).append (",").append (std::to_string (i % 5)).append (") ");
    }
    return text;
}

inline std::vector<std::string> hostileTexts()
{
    // Definitions that double at every line: 2^40 words if nothing stopped the query.
    std::string doubling = "a0 = x x\n";
    for (int i = 1; i <= 40; ++i)
    {
        const auto previous = std::to_string (i - 1);
        doubling += 'a';
        doubling += std::to_string (i);
        doubling += " = a" + previous + " a" + previous + "\n";
    }
    doubling += "a40";

    return {
        "x*1000*1000",
        "[x*1000]*1000",
        "~*1000*1000*1000",
        "x!100000",
        "x*99999999999999999999999999999999",
        "x(64,64)(64,64)(64,64)(64,64)",
        doubling,
        nested ("off(0.5, ", "x*64", ")", 100),
        nested ("every(2, palindrome, ", "x", ")", 60),
        nested ("rev(", "x*1024", ")", 250),
        nested ("ply(16, ", "x*1024", ")", 100),
        nested ("swing(0.5, ", "x*1024", ")", 250),
        nested ("accel(2, ", "x*1024", ")", 250),
        nested ("chunk(4, rev, ", "x*1024", ")", 150),
        "x*1024" + repeat ("*1", 500),
        "x*1024" + repeat ("/1", 500),
        "x*1024" + repeat ("%", 500),
        "x*1024" + repeat ("?1", 500),
        nested ("[", repeat ("x*1024, ", 200) + "x", "]", 1),
        "[x | ~ | x?0.5 | <x ~>]*1000*1000",
        nested ("accel(1.5, ", "x*1024", ")", 60),
        nested ("ply(16, iter(3, ", "[x, x]*512%ud64", "))", 40),
        nested ("chunk(2, rev, ", "x*1024", ")", 20),
    };
}

} // namespace pelmorbench
