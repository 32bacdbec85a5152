/*
 * Rethrows what a review threw to sort it by type; ReviewInputError is caught first, since the
 * std::exception handler would take it too.
 */
#include "ReviewFailure.h"

namespace pylo::serve {

Answer answerOfReviewFailure(const std::exception_ptr& thrown, const std::function<void(const std::string&)>& logError)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const ReviewInputError& e) {
        return errorAnswer(400, e.what());
    } catch (const std::exception& e) {
        logError(e.what());
        return errorAnswer(500, std::string("internal error: ") + e.what());
    }
}

} // namespace pylo::serve
