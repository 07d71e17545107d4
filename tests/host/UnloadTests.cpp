// A host unloads the plug-in as the VST 3 module rules say: ModuleEntry, its
// factory's classes made and released, ModuleExit, dlclose. After that nothing of
// the plug-in's file may stay mapped, or a host keeps its code for good.
#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
std::string mappingsOf (const std::string& path)
{
    std::string found;
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.size() >= path.size() && line.compare (line.size() - path.size(), path.size(), path) == 0)
            found += line + "\n";
    return found;
}
} // namespace

TEST (PluginUnload, NothingOfThePlugInStaysMappedAfterAHostUnloadsIt)
{
    // The processor reads the user's presets: a fresh HOME keeps real files out of reach.
    std::array<char, 64> home{};
    std::snprintf (home.data(), home.size(), "%s", "/tmp/pelmor-unload-XXXXXX");
    ASSERT_NE (::mkdtemp (home.data()), nullptr);
    ::setenv ("HOME", home.data(), 1);

    std::array<char, PATH_MAX> resolved{};
    ASSERT_NE (::realpath (PELMOR_VST3_BINARY, resolved.data()), nullptr) << PELMOR_VST3_BINARY;
    const std::string path (resolved.data());

    void* module = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << ::dlerror();

    using Entry = bool (*) (void*);
    using Exit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto* moduleEntry = reinterpret_cast<Entry> (::dlsym (module, "ModuleEntry"));
    auto* moduleExit = reinterpret_cast<Exit> (::dlsym (module, "ModuleExit"));
    auto* getFactory = reinterpret_cast<GetFactory> (::dlsym (module, "GetPluginFactory"));
    ASSERT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);

    ASSERT_TRUE (moduleEntry (module));
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    const auto classes = factory->countClasses();
    EXPECT_GE (classes, 2); // the processor and its controller
    for (Steinberg::int32 i = 0; i < classes; ++i)
    {
        Steinberg::PClassInfo info{};
        ASSERT_EQ (factory->getClassInfo (i, &info), Steinberg::kResultOk);
        void* object = nullptr;
        EXPECT_EQ (factory->createInstance (info.cid, Steinberg::FUnknown_iid, &object), Steinberg::kResultOk) << info.name;
        if (object != nullptr)
            static_cast<Steinberg::FUnknown*> (object)->release();
    }
    factory->release();
    EXPECT_TRUE (moduleExit());
    ASSERT_EQ (::dlclose (module), 0) << ::dlerror();

    const auto left = mappingsOf (path);
    EXPECT_TRUE (left.empty()) << "still mapped after dlclose:\n"
                               << left;

    std::filesystem::remove_all (home.data());
}
