// Two editors of one process, each in a host's top-level window of its own, as a host shows
// two instances' editors: whichever window was brought forward last, what the pointer does
// over one editor reaches that editor's control, at the point where it is.
// Run through scripts/with-display.sh.
#include "DisplayFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>
#include <vector>

using namespace pelmortest;

namespace
{
// What reached the controls of one editor, with the point relative to the control.
struct PointerLog : juce::MouseListener
{
    struct Event
    {
        juce::String kind;
        juce::Component* component;
        juce::Point<int> at;
    };

    void mouseEnter (const juce::MouseEvent& e) override { add ("enter", e); }
    void mouseMove (const juce::MouseEvent& e) override { add ("move", e); }
    void mouseExit (const juce::MouseEvent& e) override { add ("exit", e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override { add ("wheel", e); }

    void add (const char* kind, const juce::MouseEvent& e)
    {
        auto* c = e.originalComponent;
        events.push_back ({ kind, c, e.getEventRelativeTo (c).getPosition() });
    }

    juce::String describe() const
    {
        juce::String text;
        for (const auto& e : events)
            text << e.kind << " " << (e.component != nullptr ? e.component->getName() + "/" + juce::String (typeid (*e.component).name()) : "-")
                 << " at " << e.at.toString() << "; ";
        return text;
    }

    std::vector<Event> events;
};

struct TwoEditors : InAHost
{
    void SetUp() override
    {
        InAHost::SetUp();
        if (HasFatalFailure())
            return;
        otherRig.useSimpleGate ("x");
        other.reset (dynamic_cast<PelmorEditor*> (otherRig.processor.createEditor()));
        otherAccess = std::make_unique<EditorTestAccess> (*other);
        // Below and to the right of the first, over its lower right corner, as a musician lays
        // out two plug-in windows.
        otherHost = std::make_unique<HostWindow> (540, 500, other->getWidth(), other->getHeight(), "Other host");
        ASSERT_NE (otherHost->id(), 0u);
        showInHost (otherContent, *other, *otherHost);
        ASSERT_TRUE (pumpUntil ([this]
                                { return other->isShowing() && other->getPeer() != nullptr; }));
        runMessageLoop (300);
        otherWindow = juce::String ((juce::uint64) (juce::pointer_sized_uint)other->getPeer()->getNativeHandle());

        editor->addMouseListener (&log, true);
        other->addMouseListener (&otherLog, true);
    }

    void TearDown() override
    {
        if (other != nullptr)
        {
            other->removeMouseListener (&otherLog);
            otherContent.removeFromDesktop();
        }
        if (editor != nullptr)
            editor->removeMouseListener (&log);
        otherAccess.reset();
        other.reset();
        otherHost.reset();
        InAHost::TearDown();
    }

    // The pointer onto the root window, away from both hosts' windows.
    void pointerAway()
    {
        run ({ "xdotool", "mousemove", "1560", "40" });
        runMessageLoop (150);
    }

    Rig otherRig;
    juce::Component otherContent;
    std::unique_ptr<HostWindow> otherHost;
    std::unique_ptr<PelmorEditor> other;
    std::unique_ptr<EditorTestAccess> otherAccess;
    juce::String otherWindow;
    PointerLog log, otherLog;
};

// Whether the last event of the log reached a control at `inWindow`, a point of the window of
// the editor the log listens to.
bool reachedAt (const PointerLog& log, juce::Point<int> inWindow)
{
    if (log.events.empty())
        return false;
    const auto& last = log.events.back();
    auto* top = last.component != nullptr ? last.component->getTopLevelComponent() : nullptr;
    return top != nullptr && top->getLocalPoint (last.component, last.at) == inWindow;
}

// One of the two editors, with what the test needs of it.
struct Side
{
    juce::Component& content;
    PelmorEditor& editor;
    EditorTestAccess& access;
    PointerLog& log;
    const juce::String& window;
    HostWindow& host;
};

// A control of an editor, found again in either editor.
struct Control
{
    const char* name;
    juce::Component& (*of) (EditorTestAccess&);
};

const Control controls[] = {
    { "the help button", [] (EditorTestAccess& a) -> juce::Component&
      { return a.helpButton(); } },
    { "the stereo knob", [] (EditorTestAccess& a) -> juce::Component&
      { return a.knobs()[6]; } },
};
} // namespace

// Each host's window brought forward in turn, as the window manager does on a click on its
// title or as a host raises it, then the pointer onto a control of each editor in turn: the
// enter and the moves reach that editor's control at the point the pointer is at, the control
// shows the pointer over it, and its tooltip shows in that editor, next to the pointer. The
// other editor hears nothing of it.
TEST_F (TwoEditors, ThePointerOverAControlReachesThatEditorWhicheverWindowCameForwardLast)
{
    Side first{ content, *editor, *access, log, window, *host };
    Side second{ otherContent, *other, *otherAccess, otherLog, otherWindow, *otherHost };

    const struct
    {
        const char* name;
        std::function<void (Side&)> bringForward;
    } ways[] = {
        { "the window manager activates the host's window", [&] (Side& s)
          { run ({ "xdotool", "windowactivate", "--sync", juce::String ((juce::uint64)s.host.id()) }); } },
        { "the host raises its window", [&] (Side& s)
          { run ({ "xdotool", "windowraise", juce::String ((juce::uint64)s.host.id()) }); } },
        { "a click into the editor, on its background", [&] (Side& s)
          {
              // At the corner away from the other editor's window, which may lie over this one.
              const auto corner = &s.editor == editor.get() ? juce::Point<int> (4, 4) : s.editor.getLocalBounds().getBottomRight() - juce::Point<int> (4, 4);
              run ({ "xdotool", "mousemove", "--window", s.window, juce::String (corner.x), juce::String (corner.y), "click", "1" });
          } },
    };

    int hovers = 0;
    for (const auto& way : ways)
        for (const bool firstForwardLast : { false, true })
            for (const bool ontoFirst : { true, false })
                for (const auto& control : controls)
                {
                    SCOPED_TRACE (juce::String (way.name) + (firstForwardLast ? ", the first editor's window last" : ", the second editor's window last")
                                  + ", onto " + control.name + " of the " + (ontoFirst ? "first" : "second") + " editor");
                    way.bringForward (firstForwardLast ? second : first);
                    runMessageLoop (100);
                    way.bringForward (firstForwardLast ? first : second);
                    runMessageLoop (100);
                    pointerAway();

                    auto& onto = ontoFirst ? first : second;
                    auto& away = ontoFirst ? second : first;
                    auto& target = control.of (onto.access);
                    auto& twin = control.of (away.access);
                    onto.log.events.clear();
                    away.log.events.clear();

                    // Onto the control, then a little further within it.
                    const auto point = target.getLocalBounds().getCentre();
                    const auto inWindow = onto.editor.getLocalPoint (&target, point);
                    run ({ "xdotool", "mousemove", "--window", onto.window, juce::String (inWindow.x - 3), juce::String (inWindow.y) });
                    runMessageLoop (50);
                    run ({ "xdotool", "mousemove", "--window", onto.window, juce::String (inWindow.x), juce::String (inWindow.y) });
                    ++hovers;

                    // Once the move is handled, wherever it went.
                    pumpUntil ([&]
                               { return reachedAt (log, inWindow) || reachedAt (otherLog, inWindow); },
                               1000);
                    auto& tips = onto.access.tooltipWindow();
                    EXPECT_TRUE (pumpUntil ([&]
                                            { return tips.isVisible(); }));

                    const auto& events = onto.log.events;
                    EXPECT_TRUE (std::any_of (events.begin(), events.end(), [&] (const PointerLog::Event& e)
                                              { return e.kind == "enter" && e.component == &target; }))
                        << onto.log.describe();
                    EXPECT_FALSE (events.empty());
                    if (! events.empty())
                    {
                        EXPECT_EQ (events.back().component, &target) << onto.log.describe();
                        EXPECT_EQ (events.back().kind, "move") << onto.log.describe();
                        EXPECT_EQ (events.back().at, point) << onto.log.describe();
                    }
                    EXPECT_TRUE (away.log.events.empty()) << away.log.describe();

                    EXPECT_TRUE (target.isMouseOver());
                    EXPECT_FALSE (twin.isMouseOver());

                    EXPECT_FALSE (away.access.tooltipWindow().isVisible());
                    // Next to the pointer, as JUCE places a tip: never more than its own size away.
                    const auto tip = tips.getBoundsInParent();
                    EXPECT_TRUE (tip.expanded (tip.getWidth() + 30, tip.getHeight() + 30).contains (inWindow))
                        << tip.toString() << " for the pointer at " << inWindow.toString();
                }
    EXPECT_EQ (hovers, 24);
}

// The wheel turned over a knob of each editor in turn, each host's window brought forward by
// the window manager before: the knob under the pointer turns, its twin in the other editor
// stays.
TEST_F (TwoEditors, TheWheelTurnsTheKnobUnderThePointer)
{
    Side first{ content, *editor, *access, log, window, *host };
    Side second{ otherContent, *other, *otherAccess, otherLog, otherWindow, *otherHost };

    for (const bool firstForwardLast : { false, true })
        for (const bool ontoFirst : { true, false })
        {
            SCOPED_TRACE (juce::String (firstForwardLast ? "the first editor's window last" : "the second editor's window last")
                          + ", over the " + (ontoFirst ? "first" : "second") + " editor");
            run ({ "xdotool", "windowactivate", "--sync", juce::String ((juce::uint64) (firstForwardLast ? second : first).host.id()) });
            runMessageLoop (100);
            run ({ "xdotool", "windowactivate", "--sync", juce::String ((juce::uint64) (firstForwardLast ? first : second).host.id()) });
            runMessageLoop (100);
            pointerAway();

            auto& onto = ontoFirst ? first : second;
            auto& away = ontoFirst ? second : first;
            auto& knob = onto.access.knobs()[6];
            auto& twin = away.access.knobs()[6];
            knob.setValue (knob.getMinimum(), juce::sendNotificationSync);
            twin.setValue (twin.getMinimum(), juce::sendNotificationSync);

            const auto p = onto.editor.getLocalPoint (&knob, knob.getLocalBounds().getCentre());
            run ({ "xdotool", "mousemove", "--window", onto.window, juce::String (p.x), juce::String (p.y), "click", "--repeat", "3", "4" });
            EXPECT_TRUE (pumpUntil ([&]
                                    { return knob.getValue() > knob.getMinimum(); }))
                << knob.getValue();
            runMessageLoop (100);
            EXPECT_EQ (twin.getValue(), twin.getMinimum());
        }
}

// The pointer rests on a control of one editor while the host lays out the other editor's
// window anew: it moves that window within its own, or resizes the plug-in's view, as hosts do
// when they bring a plug-in's window forward. The control still shows the pointer over it, its
// tooltip shows next to the pointer in its own editor, and the next move reaches it at its point.
TEST_F (TwoEditors, ThePointerStaysWithItsEditorWhileTheHostLaysOutTheOther)
{
    Side first{ content, *editor, *access, log, window, *host };
    Side second{ otherContent, *other, *otherAccess, otherLog, otherWindow, *otherHost };

    const struct
    {
        const char* name;
        std::function<void (Side&)> layOut;
        std::function<void (Side&)> layBack;
    } ways[] = {
        { "the host moves the editor's window within its own",
          [] (Side& s)
          { s.host.placeEmbedded ((std::uintptr_t)s.content.getPeer()->getNativeHandle(), 0, 6); },
          [] (Side& s)
          { s.host.placeEmbedded ((std::uintptr_t)s.content.getPeer()->getNativeHandle(), 0, 0); } },
        { "the host resizes the plug-in's view",
          [] (Side& s)
          { s.content.setSize (s.editor.getWidth(), s.editor.getHeight() - 6); },
          [] (Side& s)
          { s.content.setSize (s.editor.getWidth(), s.editor.getHeight()); } },
    };

    for (const auto& way : ways)
        for (const bool ontoFirst : { true, false })
        {
            SCOPED_TRACE (juce::String (way.name) + ", the pointer on the help button of the " + (ontoFirst ? "first" : "second") + " editor");
            auto& onto = ontoFirst ? first : second;
            auto& away = ontoFirst ? second : first;
            auto& target = onto.access.helpButton();
            auto& twin = away.access.helpButton();
            pointerAway();
            onto.log.events.clear();

            const auto point = target.getLocalBounds().getCentre();
            const auto inWindow = onto.editor.getLocalPoint (&target, point);
            run ({ "xdotool", "mousemove", "--window", onto.window, juce::String (inWindow.x), juce::String (inWindow.y) });
            runMessageLoop (100);
            way.layOut (away);
            runMessageLoop (100);

            EXPECT_TRUE (target.isMouseOver());
            EXPECT_FALSE (twin.isMouseOver());
            auto& tips = onto.access.tooltipWindow();
            EXPECT_TRUE (pumpUntil ([&]
                                    { return tips.isVisible(); }));
            EXPECT_FALSE (away.access.tooltipWindow().isVisible());
            const auto tip = tips.getBoundsInParent();
            EXPECT_TRUE (tip.expanded (tip.getWidth() + 30, tip.getHeight() + 30).contains (inWindow))
                << tip.toString() << " for the pointer at " << inWindow.toString();

            run ({ "xdotool", "mousemove", "--window", onto.window, juce::String (inWindow.x + 3), juce::String (inWindow.y) });
            pumpUntil ([&]
                       { return reachedAt (log, inWindow + juce::Point<int> (3, 0)) || reachedAt (otherLog, inWindow + juce::Point<int> (3, 0)); },
                       1000);
            ASSERT_FALSE (onto.log.events.empty());
            EXPECT_EQ (onto.log.events.back().component, &target) << onto.log.describe();
            EXPECT_EQ (onto.log.events.back().at, point + juce::Point<int> (3, 0)) << onto.log.describe();

            way.layBack (away);
            runMessageLoop (100);
        }
}

