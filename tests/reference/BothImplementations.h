#pragma once

#include "ScreeningImplementations.h"

#include <gtest/gtest.h>

// Runs a parameterised suite once with each screening implementation:
//   INSTANTIATE_TEST_SUITE_P(BothKernels, Suite, PYLO_BOTH_IMPLEMENTATIONS);
#define PYLO_BOTH_IMPLEMENTATIONS                                                                                      \
    ::testing::Values(::pylo::test::Implementation::StepByStep, ::pylo::test::Implementation::Indexed),                \
        [](const ::testing::TestParamInfo<::pylo::test::Implementation>& paramInfo) {                                  \
            return ::pylo::test::implementationName(paramInfo.param);                                                  \
        }
