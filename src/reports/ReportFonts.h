/*
 * Converts a report's font description into the QFont that measuring uses.
 */
#pragma once

#include "reports/ReportModel.h"

#include <QFont>

namespace pylo::reports {

QFont toQFont(const ReportFont& font);

} // namespace pylo::reports
