#pragma once

#include "data/AtomicFile.h"

#include <string>

namespace pylo::engine {
struct Review;
}

namespace pylo::reports {

// Writes the summary report of a review, as the result window's print button
// lays it out, to a PDF file dated today. Empty on success, else the reason.
// Needs a QGuiApplication. `watch` as for writeReportPdf.
std::string writeReviewSummaryPdf(const engine::Review& review, const std::string& path,
                                  data::AtomicFile::Watch watch = {});

} // namespace pylo::reports
