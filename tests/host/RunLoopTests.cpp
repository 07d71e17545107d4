// Editors of several instances in one host on Linux, where the host's run loop carries every
// editor's X connection and messages: whichever view or instance goes, and in whichever order,
// every other editor keeps painting; and once the last view goes, nothing of the plug-in stays
// registered with the host's loop. The built module is used through the VST 3 interfaces alone,
// as a host uses it, its views embedded in windows the test makes through Xlib on the display
// that scripts/with-display.sh starts.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None among them) would change its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Steinberg;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool sameIid (const TUID a, const TUID b)
{
    return FUnknownPrivate::iidEqual (a, b);
}

// A host's run loop: keeps what the plug-in registers and calls it as a host's loop does, the
// handler of each descriptor that turns readable and each timer that is due.
class RunLoop final : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, Linux::IRunLoop_iid) || sameIid (iid, FUnknown_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The test owns its loops, which outlive every view.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        std::erase_if (handlers, [handler] (const Handler& h) { return h.handler == handler; });
        return kResultOk;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        timers.push_back ({ handler, milliseconds (ms), Clock::now() + milliseconds (ms) });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        std::erase_if (timers, [handler] (const Timer& t) { return t.handler == handler; });
        return kResultOk;
    }

    std::set<int> descriptors() const
    {
        std::set<int> fds;
        for (const auto& h : handlers)
            fds.insert (h.fd);
        return fds;
    }

    std::size_t registrations() const { return handlers.size() + timers.size(); }

    // One pass of the loop, waiting at most `wait` for a descriptor. A callback may register
    // and unregister, so each is called only while it is still registered.
    void turn (milliseconds wait)
    {
        const auto ready = handlers;
        std::vector<pollfd> polled;
        for (const auto& h : ready)
            polled.push_back ({ h.fd, POLLIN, 0 });
        if (polled.empty())
            std::this_thread::sleep_for (wait);
        else if (::poll (polled.data(), polled.size(), static_cast<int> (wait.count())) > 0)
            for (std::size_t i = 0; i < ready.size(); ++i)
                if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (ready[i]))
                    ready[i].handler->onFDIsSet (ready[i].fd);

        const auto now = Clock::now();
        std::vector<Linux::ITimerHandler*> due;
        for (auto& t : timers)
            if (t.due <= now)
            {
                t.due = now + t.interval;
                due.push_back (t.handler);
            }
        for (auto* handler : due)
            if (std::any_of (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }))
                handler->onTimer();
    }

private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        milliseconds interval;
        Clock::time_point due;
    };

    bool isRegistered (const Handler& h) const
    {
        return std::any_of (handlers.begin(), handlers.end(), [&h] (const Handler& o) { return o.handler == h.handler && o.fd == h.fd; });
    }

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// The frame a host gives a view: the view's window resized as the view asks, and the host's run
// loop for the asking.
class Frame final : public IPlugFrame
{
public:
    Frame (Display* d, Window w, RunLoop& l) : display (d), window (w), loop (l) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, IPlugFrame_iid) || sameIid (iid, FUnknown_iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        if (sameIid (iid, Linux::IRunLoop_iid))
        {
            *obj = static_cast<Linux::IRunLoop*> (&loop);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        if (view == nullptr || size == nullptr)
            return kInvalidArgument;
        ::XResizeWindow (display, window, static_cast<unsigned> (size->getWidth()), static_cast<unsigned> (size->getHeight()));
        ::XSync (display, False);
        return view->onSize (size);
    }

private:
    Display* display;
    Window window;
    RunLoop& loop;
};

// The built module, loaded once for the tests as a host loads it.
struct Module
{
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    TUID componentClass{};
    bool (*moduleExit)() = nullptr;
};

Module* module = nullptr;
Display* display = nullptr;
std::string home;

// One instance of the plug-in and its editor in a top-level window of the host's.
class Editor
{
public:
    Editor (RunLoop& loop, int x, int y)
    {
        window = ::XCreateSimpleWindow (display, DefaultRootWindow (display), x, y, 400, 300, 0, 0, 0);
        ::XStoreName (display, window, "host window");
        frame = std::make_unique<Frame> (display, window, loop);

        void* object = nullptr;
        if (module->factory->createInstance (module->componentClass, Vst::IComponent_iid, &object) != kResultOk)
            return;
        component = static_cast<Vst::IComponent*> (object);
        component->initialize (nullptr);

        TUID controllerClass{};
        object = nullptr;
        if (component->getControllerClassId (controllerClass) != kResultOk
            || module->factory->createInstance (controllerClass, Vst::IEditController_iid, &object) != kResultOk)
            return;
        controller = static_cast<Vst::IEditController*> (object);
        controller->initialize (nullptr);

        component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint));
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    ~Editor()
    {
        closeView();
        releaseInstance();
        ::XDestroyWindow (display, window);
        ::XSync (display, False);
    }

    Editor (const Editor&) = delete;
    Editor& operator= (const Editor&) = delete;

    bool hasView() const { return view != nullptr; }

    bool openView()
    {
        if (controller == nullptr)
            return false;
        view = controller->createView (Vst::ViewType::kEditor);
        if (view == nullptr)
            return false;
        ViewRect size{};
        if (view->getSize (&size) == kResultOk)
            ::XResizeWindow (display, window, static_cast<unsigned> (size.getWidth()), static_cast<unsigned> (size.getHeight()));
        ::XMapWindow (display, window);
        ::XSync (display, False);
        view->setFrame (frame.get());
        return view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) == kResultTrue;
    }

    // As a host closes the plug-in's window or shows its own controls instead.
    void closeView()
    {
        if (view == nullptr)
            return;
        view->removed();
        view->setFrame (nullptr);
        view->release();
        view = nullptr;
    }

    // As a host removes the plug-in: its view first, then the instance.
    void releaseInstance()
    {
        closeView();
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (FUnknown* p : std::initializer_list<FUnknown*> { componentPoint, controllerPoint })
            if (p != nullptr)
                p->release();
        componentPoint = nullptr;
        controllerPoint = nullptr;
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
            controller = nullptr;
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
            component = nullptr;
        }
    }

    // Hides and shows the host's window as a musician closes and opens the plug-in's window, covers
    // the editor's window, and runs the host's loops until the editor has painted over it.
    ::testing::AssertionResult paintsWhenShownAgain (const std::vector<RunLoop*>& loops)
    {
        ::XUnmapWindow (display, window);
        ::XSync (display, False);
        if (! waitForMapState (IsUnmapped))
            return ::testing::AssertionFailure() << "the host's window stayed mapped";
        ::XMapRaised (display, window);
        ::XSync (display, False);
        // The loops wait meanwhile, so the editor reads the exposure of its window only after the
        // window is covered.
        if (! waitForMapState (IsViewable))
            return ::testing::AssertionFailure() << "the host's window was not shown again";

        const auto editorWindow = editorsWindow();
        if (editorWindow == 0)
            return ::testing::AssertionFailure() << "no editor's window in the host's";
        const auto seen = partOnScreen (editorWindow);
        if (seen.width == 0 || seen.height == 0)
            return ::testing::AssertionFailure() << "the editor's window is off the screen";
        const auto gc = ::XCreateGC (display, editorWindow, 0, nullptr);
        ::XSetForeground (display, gc, cover);
        ::XFillRectangle (display, editorWindow, gc, seen.x, seen.y, static_cast<unsigned> (seen.width), static_cast<unsigned> (seen.height));
        ::XFreeGC (display, gc);
        ::XSync (display, False);

        // Long beside a paint, so a machine busy with other work cannot make a live editor look dead.
        double covered = 1.0;
        for (const auto end = Clock::now() + patience; Clock::now() < end;)
        {
            for (auto* loop : loops)
                loop->turn (milliseconds (5));
            covered = coveredShare (editorWindow, seen);
            if (covered < 0.01)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << covered * 100 << " % of the editor's window still covered after " << patience.count() << " s";
    }

private:
    static constexpr unsigned long cover = 0xff00ff; // a colour the editor never draws
    static constexpr std::chrono::seconds patience{ 10 };

    bool waitForMapState (int state) const
    {
        for (const auto end = Clock::now() + patience; Clock::now() < end;)
        {
            XWindowAttributes attributes{};
            if (::XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == state)
                return true;
            std::this_thread::sleep_for (milliseconds (10));
        }
        return false;
    }

    Window editorsWindow() const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (::XQueryTree (display, window, &root, &parent, &children, &count) != 0 && count > 0)
            found = children[0];
        if (children != nullptr)
            ::XFree (children);
        return found;
    }

    // The part of a window inside the screen, in the window's coordinates: the window manager
    // may place a window partly outside, and the X server has no picture of that part.
    static XRectangle partOnScreen (Window w)
    {
        XWindowAttributes attributes{};
        ::XGetWindowAttributes (display, w, &attributes);
        int rootX = 0, rootY = 0;
        Window child = 0;
        ::XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &rootX, &rootY, &child);
        const int left = std::max (0, -rootX), top = std::max (0, -rootY);
        const int right = std::min (attributes.width, DisplayWidth (display, DefaultScreen (display)) - rootX);
        const int bottom = std::min (attributes.height, DisplayHeight (display, DefaultScreen (display)) - rootY);
        return { static_cast<short> (left), static_cast<short> (top),
                 static_cast<unsigned short> (std::max (0, right - left)), static_cast<unsigned short> (std::max (0, bottom - top)) };
    }

    static double coveredShare (Window w, const XRectangle& part)
    {
        auto* image = ::XGetImage (display, w, part.x, part.y, part.width, part.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 1.0;
        long covered = 0;
        for (int y = 0; y < part.height; ++y)
            for (int x = 0; x < part.width; ++x)
                if ((XGetPixel (image, x, y) & 0xffffff) == cover)
                    ++covered;
        XDestroyImage (image);
        return static_cast<double> (covered) / (static_cast<double> (part.width) * part.height);
    }

    Window window = 0;
    std::unique_ptr<Frame> frame;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    IPlugView* view = nullptr;
};

class EditorsInOneHost : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        // The processor reads the user's presets: a fresh HOME keeps real files out of reach.
        std::array<char, 64> folder{};
        std::snprintf (folder.data(), folder.size(), "%s", "/tmp/pelmor-runloop-XXXXXX");
        ASSERT_NE (::mkdtemp (folder.data()), nullptr);
        home = folder.data();
        ::setenv ("HOME", home.c_str(), 1);

        display = ::XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display: run through scripts/with-display.sh";

        std::array<char, PATH_MAX> resolved{};
        ASSERT_NE (::realpath (PELMOR_VST3_BINARY, resolved.data()), nullptr) << PELMOR_VST3_BINARY;
        auto loaded = std::make_unique<Module>();
        loaded->library = ::dlopen (resolved.data(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (loaded->library, nullptr) << ::dlerror();
        auto* moduleEntry = reinterpret_cast<bool (*) (void*)> (::dlsym (loaded->library, "ModuleEntry"));
        loaded->moduleExit = reinterpret_cast<bool (*)()> (::dlsym (loaded->library, "ModuleExit"));
        auto* getFactory = reinterpret_cast<IPluginFactory* (*) ()> (::dlsym (loaded->library, "GetPluginFactory"));
        ASSERT_TRUE (moduleEntry != nullptr && loaded->moduleExit != nullptr && getFactory != nullptr);
        ASSERT_TRUE (moduleEntry (loaded->library));
        loaded->factory = getFactory();
        ASSERT_NE (loaded->factory, nullptr);

        bool found = false;
        for (int32 i = 0; i < loaded->factory->countClasses() && ! found; ++i)
        {
            PClassInfo info{};
            if (loaded->factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (loaded->componentClass, info.cid, sizeof (TUID));
                found = true;
            }
        }
        ASSERT_TRUE (found);
        module = loaded.release();
    }

    static void TearDownTestSuite()
    {
        if (module != nullptr)
        {
            module->factory->release();
            EXPECT_TRUE (module->moduleExit());
            EXPECT_EQ (::dlclose (module->library), 0);
            delete module;
            module = nullptr;
        }
        if (display != nullptr)
            ::XCloseDisplay (display);
        display = nullptr;
        std::filesystem::remove_all (home);
    }

    void SetUp() override
    {
        ASSERT_NE (module, nullptr);
    }
};

TEST_F (EditorsInOneHost, AnEditorGoingLeavesTheOtherAliveAndTheLastLeavesNothingInTheLoop)
{
    struct Case
    {
        const char* name;
        bool oneLoop;      // as most hosts: one run loop for every view; else one loop a view
        int going;         // which of the two editors, by the order they were opened, goes first
        bool instanceGoes; // the track or plug-in removed; else only its view, for the host's own controls
    };
    const Case cases[] = {
        { "one loop, the first editor's instance removed", true, 0, true },
        { "one loop, the second editor's instance removed", true, 1, true },
        { "one loop, the first editor's view replaced by the host's controls", true, 0, false },
        { "a loop a view, the first editor's instance removed", false, 0, true },
        { "a loop a view, the second editor's instance removed", false, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RunLoop loops[2];
        auto& firstLoop = loops[0];
        auto& secondLoop = c.oneLoop ? loops[0] : loops[1];
        const std::vector<RunLoop*> hostLoops = c.oneLoop ? std::vector<RunLoop*> { &loops[0] } : std::vector<RunLoop*> { &loops[0], &loops[1] };

        {
            std::array<std::unique_ptr<Editor>, 2> editors { std::make_unique<Editor> (firstLoop, 0, 0),
                                                             std::make_unique<Editor> (secondLoop, 0, 500) };
            ASSERT_TRUE (editors[0]->openView());
            ASSERT_TRUE (editors[1]->openView());
            ASSERT_TRUE (editors[0]->paintsWhenShownAgain (hostLoops));
            ASSERT_TRUE (editors[1]->paintsWhenShownAgain (hostLoops));

            std::set<int> registered;
            for (const auto* loop : hostLoops)
                registered.merge (loop->descriptors());
            ASSERT_FALSE (registered.empty());

            auto& going = *editors[static_cast<std::size_t> (c.going)];
            auto& staying = *editors[static_cast<std::size_t> (1 - c.going)];
            auto& goingLoop = c.going == 0 ? firstLoop : secondLoop;
            auto& stayingLoop = c.going == 0 ? secondLoop : firstLoop;
            if (c.instanceGoes)
                going.releaseInstance();
            else
                going.closeView();

            // A host with a loop a view may end the going view's loop with it: the staying
            // editor's loop carries all that was registered.
            EXPECT_EQ (stayingLoop.descriptors(), registered) << "descriptors left the staying editor's loop";
            if (&goingLoop != &stayingLoop)
            {
                EXPECT_EQ (goingLoop.registrations(), 0u) << "registered with the loop of the view that went";
            }
            EXPECT_TRUE (staying.paintsWhenShownAgain ({ &stayingLoop })) << "the staying editor no longer paints";

            staying.closeView();
        }

        for (const auto& loop : loops)
            EXPECT_EQ (loop.registrations(), 0u) << "registered with a host's loop after the last view went";
    }
}

TEST_F (EditorsInOneHost, ViewsComingAndGoingInAnyOrderLeaveEveryOpenEditorPainting)
{
    // Three instances on the host's one loop, their windows opened and closed as a musician may.
    struct Step
    {
        int editor;
        bool opens; // else its view goes
    };
    const Step steps[] = {
        { 0, true }, { 1, true }, { 2, true }, { 1, false }, { 0, false }, { 1, true },
        { 0, true }, { 2, false }, { 1, false }, { 2, true }, { 0, false }, { 2, false },
    };

    RunLoop loop;
    std::array<std::unique_ptr<Editor>, 3> editors { std::make_unique<Editor> (loop, 0, 0),
                                                     std::make_unique<Editor> (loop, 0, 500),
                                                     std::make_unique<Editor> (loop, 500, 250) };
    for (std::size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& step = steps[i];
        SCOPED_TRACE ("after step " + std::to_string (i) + ": editor " + std::to_string (step.editor) + (step.opens ? " opened" : " closed"));
        auto& editor = *editors[static_cast<std::size_t> (step.editor)];
        if (step.opens)
        {
            ASSERT_TRUE (editor.openView());
        }
        else
            editor.closeView();

        const auto anyOpen = std::any_of (editors.begin(), editors.end(), [] (const auto& e) { return e->hasView(); });
        EXPECT_EQ (loop.registrations() > 0, anyOpen) << "registered with the host's loop: " << loop.registrations();
        for (std::size_t e = 0; e < editors.size(); ++e)
        {
            if (editors[e]->hasView())
            {
                EXPECT_TRUE (editors[e]->paintsWhenShownAgain ({ &loop })) << "editor " << e << " no longer paints";
            }
        }
    }
}
} // namespace
