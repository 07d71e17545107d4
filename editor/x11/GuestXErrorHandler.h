// Keeps the X errors of JUCE's connection from a host's error handler, which may end the host
// (GDK's does, as does Xlib's default). Routes around JUCE 7.0.5's XWindowSystem constructor,
// which installs an error handler of its own only in a standalone program: in a plug-in, an
// error of any X request JUCE makes inside our library (its event handling, painting, a
// window's teardown on a window the host has destroyed meanwhile) reaches the host's handler.
//
// Xlib has one error handler per process. From the first editor on, ours takes the errors of
// JUCE's connection and hands every other one to the handler it replaced. It is installed once,
// however many instances and editors come and go, and given back as JUCE shuts down, which in
// a plug-in happens as the host releases the last instance, before it may unload the library.
// Does nothing in the standalone program, which keeps JUCE's own handler, nor without X11.
#pragma once

// Message thread: from every editor's constructor, before it makes any X request.
void installGuestXErrorHandler();
