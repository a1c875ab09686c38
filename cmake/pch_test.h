#pragma once
// The test programs' header: the test framework and the Qt headers of pch_qt.h.
#include <gtest/gtest.h>

#include "pch_qt.h"
