#pragma once

#include "ReviewService.h"

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace pylo::serve {

// A review request the caller got wrong, found while the review runs (a drug it
// names that the reference data lacks); answered 400 with its message.
class ReviewInputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The answer to what a review threw: the caller's mistake is a 400; anything else, a
// programming error the engine reports with std::invalid_argument included, is the
// service's own fault: a 500, told to `logError`.
Answer answerOfReviewFailure(const std::exception_ptr& thrown, const std::function<void(const std::string&)>& logError);

} // namespace pylo::serve
