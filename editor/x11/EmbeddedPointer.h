// Lets every pointer event of a window JUCE embeds in a host's window reach that window's
// components, at the point where the pointer is. Routes around two steps of JUCE 7.0.5's X11
// layer, which go wrong as soon as one process shows editors in two host windows:
// - XWindowSystem::getWindowBounds keeps ONE screen position for the parents of all the windows
//   JUCE embeds, that of whichever window JUCE asked of last (at an enter, a button, a configure
//   of that window). Every embedded LinuxComponentPeer places itself by it (getScreenPosition,
//   localToGlobal, globalToLocal), so the live pointer (tooltips, Component::isMouseOver, menus
//   and panels placed from screen bounds) is read against another editor's place.
// - LinuxComponentPeer::contains takes a point for covered when a window later in JUCE's desktop
//   order contains it too; placed from that one shared position, an embedded window in another
//   host window always does at the same point within it. MouseInputSource then hands the enter,
//   the moves and the wheel over one editor to the same spot of the other, until a click brings
//   the first forward in JUCE's order.
// Before JUCE handles a pointer event of one of its windows, the position JUCE keeps is made
// that of the window's parent when the event's screen point shows it is not, and the window goes
// first in JUCE's desktop order when JUCE would take the point for covered by another of its
// windows, which the X server, delivering the event there, says it is not. After any other
// event, a position that another window's update changed is made the pointer's window's again.
#pragma once

union _XEvent; // Xlib's XEvent

// Message thread, from the hook on JUCE's event stream: an event JUCE has read, before it handles
// it; and JUCE done with the events read so far. The requests made here are kept from a host's
// X error handler by the guest handler.
void pointerEventArriving (const _XEvent& event);
void pointerEventsHandled();
