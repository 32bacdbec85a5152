// What a review that throws is answered: the caller's mistake, or the service's own.
#include "ReviewFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylo::serve::test {
namespace {

// Passes stored exceptions to the function that turns a failed review into an answer, and checks
// status, body and log together. An input error gives 400 and leaves the log empty, while standard
// exceptions give 500 and one log message, even an invalid_argument, which sounds like a caller's
// mistake.
TEST(ReviewFailureTest, OnlyTheCallersMistakeIsA400)
{
    const struct
    {
        std::string name;
        std::exception_ptr thrown;
        int status;
        bool logged;
    } cases[] = {
        { "a drug the reference data lacks", std::make_exception_ptr(ReviewInputError("drug code 9 has no name")), 400,
          false },
        { "the engine's check of its own input",
          std::make_exception_ptr(std::invalid_argument("GroupCheck: one prescription name is needed")), 500, true },
        { "an index out of range", std::make_exception_ptr(std::out_of_range("vector")), 500, true },
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        std::vector<std::string> log;
        const Answer answer
            = answerOfReviewFailure(example.thrown, [&](const std::string& message) { log.push_back(message); });
        EXPECT_EQ(answer.status, example.status);
        // The body must be JSON with a non-empty "error" in both cases, so a caller gets an
        // explanation for a 500 too.
        EXPECT_FALSE(nlohmann::json::parse(answer.body).value("error", "").empty());
        EXPECT_EQ(log.size(), example.logged ? 1u : 0u);
    }
}

} // namespace
} // namespace pylo::serve::test
