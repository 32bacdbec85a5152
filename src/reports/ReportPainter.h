#pragma once

#include "data/AtomicFile.h"
#include "reports/ReportLayout.h"

#include <QString>

class QPagedPaintDevice;

namespace pylo::reports {

// Paints the laid-out pages on a printer or PDF writer whose page is the whole
// A4 sheet without margins (the layout already holds them). False when the
// device cannot be painted on.
bool paintReport(const LaidOutReport& report, QPagedPaintDevice& device);

// Writes the report as a PDF file, replacing the file only when complete.
// False with the reason in `error` when it cannot be written. `watch` is told
// of the temporary file while it exists (see data::AtomicFile).
bool writeReportPdf(const LaidOutReport& report, const QString& path, QString* error,
                    data::AtomicFile::Watch watch = {});

} // namespace pylo::reports
