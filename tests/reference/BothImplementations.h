#pragma once

#include "FixtureDatabase.h"
#include "ScreeningImplementations.h"

#include <gtest/gtest.h>

#include <memory>

namespace pylo::test {

// A suite run with both the step-by-step and the indexed screening data.
class ScreeningDataTest : public ::testing::TestWithParam<Implementation>
{
protected:
    engine::ScreeningData& open(FixtureDatabase& fixture)
    {
        fixture.open();
        m_opened = std::make_unique<OpenedScreening>(fixture.path(), GetParam());
        return m_opened->data();
    }

private:
    std::unique_ptr<OpenedScreening> m_opened;
};

} // namespace pylo::test

// Runs a parameterised suite once with each screening implementation:
//   INSTANTIATE_TEST_SUITE_P(BothKernels, Suite, PYLO_BOTH_IMPLEMENTATIONS);
#define PYLO_BOTH_IMPLEMENTATIONS                                                                                      \
    ::testing::Values(::pylo::test::Implementation::StepByStep, ::pylo::test::Implementation::Indexed),                \
        [](const ::testing::TestParamInfo<::pylo::test::Implementation>& paramInfo) {                                  \
            return ::pylo::test::implementationName(paramInfo.param);                                                  \
        }
