#include "PelmorProcessor.h"
#include <gtest/gtest.h>
TEST (Placeholder, Builds)
{
    PelmorProcessor p;
    EXPECT_EQ (p.getName(), "Pelmor");
}
