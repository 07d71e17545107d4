// A host loads a plug-in, uses it on its message thread, which lives on, and
// unloads it: after dlclose nothing of the library may stay mapped.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The lines of /proc/self/maps that map the file at `path`.
std::vector<std::string> mappingsOf (const std::string& path)
{
    std::vector<std::string> found;
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.size() >= path.size() && line.compare (line.size() - path.size(), path.size(), path) == 0)
            found.push_back (line);
    return found;
}

std::string realPath (const char* path)
{
    std::array<char, PATH_MAX> resolved{};
    return ::realpath (path, resolved.data()) != nullptr ? std::string (resolved.data()) : std::string (path);
}
} // namespace

TEST (Unload, AMutatingLibraryLeavesNothingMappedAfterDlclose)
{
    const auto path = realPath (MUTATING_LIBRARY_PATH);
    ASSERT_TRUE (mappingsOf (path).empty()) << "mapped before the test loads it";

    void* library = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << ::dlerror();
    ASSERT_FALSE (mappingsOf (path).empty());

    using MutateEveryKind = int (*) (const char*, char*, size_t);
    auto* mutateEveryKind = reinterpret_cast<MutateEveryKind> (::dlsym (library, "mutateEveryKind"));
    ASSERT_NE (mutateEveryKind, nullptr) << ::dlerror();

    // Called on this thread, which outlives the library as a host's message thread does.
    std::array<char, 256> result{};
    const std::string text = "x ~ x [x x] ~ x";
    EXPECT_GT (mutateEveryKind (text.c_str(), result.data(), result.size()), 0);
    EXPECT_NE (std::string (result.data()), text);

    ASSERT_EQ (::dlclose (library), 0) << ::dlerror();

    std::string left;
    for (const auto& line : mappingsOf (path))
        left += line + "\n";
    EXPECT_TRUE (left.empty()) << "still mapped after dlclose:\n"
                               << left;
}
