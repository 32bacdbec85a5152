#pragma once

#include "reports/ReportModel.h"

#include <QFont>

namespace pylo::reports {

// The reports ask for SimSun (宋体); maps it to the Song face installed here.
// Safe to call more than once.
void installSongSubstitution();

QFont toQFont(const ReportFont& font);

} // namespace pylo::reports
