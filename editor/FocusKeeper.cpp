#include "FocusKeeper.h"

FocusKeeper::FocusKeeper (juce::Component& o) : owner (o)
{
#if JUCE_LINUX || JUCE_BSD
    owner.addMouseListener (this, true);
#endif
}

FocusKeeper::~FocusKeeper()
{
    owner.removeMouseListener (this);
    cancelPendingUpdate();
}

juce::Component* FocusKeeper::focusInsideOwner() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &owner || owner.isParentOf (focused)) ? focused : nullptr;
}

void FocusKeeper::mouseDown (const juce::MouseEvent& e)
{
    // JUCE has given the keyboard for this press by now.
    clicked = e.originalComponent;
    chosen = focusInsideOwner();
    triggerAsyncUpdate();
}

void FocusKeeper::mouseUp (const juce::MouseEvent&)
{
    // A release can hand the keyboard on within what was pressed (an inline text editor
    // opening); a holder that the window restored in between is not the musician's choice.
    auto* focused = focusInsideOwner();
    if (focused != nullptr && clicked != nullptr && (focused == clicked.getComponent() || clicked->isParentOf (focused)))
        chosen = focused;
    triggerAsyncUpdate();
}

void FocusKeeper::handleAsyncUpdate()
{
    // The choice stands until the next press, so a restore handled after the press's own
    // events is still undone once the release's are.
    auto* target = chosen.getComponent();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (target == nullptr || focused == nullptr || focused == target)
        return;

    // Only a holder put back inside this window, while it has the X focus, is undone: a
    // keyboard that went elsewhere (another window, a dialog) stays there. A menu the click
    // opened takes its keys itself, whoever holds the keyboard under it.
    auto* peer = owner.getPeer();
    if (peer == nullptr || focused->getPeer() != peer || ! peer->isFocused())
        return;
    if (! target->isShowing() || ! target->getWantsKeyboardFocus())
        return;

    target->grabKeyboardFocus();
}
