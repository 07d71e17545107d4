#include "ProcessorHarness.h"
