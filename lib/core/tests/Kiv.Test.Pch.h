// Precompiled for every test binary, after the precompiled header of its library kind.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
