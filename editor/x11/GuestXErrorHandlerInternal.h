// What the guest X error handler did, for the tests only.
#pragma once

// Any thread: the errors of JUCE's connection kept from the host since the process started.
int guestXErrorsKept();
