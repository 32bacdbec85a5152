#pragma once

#include "HttpServer.h"
#include "StorePool.h"

namespace pylo::serve {

// The auditors' figures of the workbench (GET /v1/workbench/stats?from=&to=&format=json|csv&table=days|rules):
// reviews and flagged ones per day, decisions of each kind, the median time to a decision, the rules
// most often flagged and most often overridden (by clinicians on their cards, by pharmacists passing
// them); as JSON, or a table as a CSV download.
HttpResponse statsAnswer(const HttpRequest& request, StorePool& pool);

} // namespace pylo::serve
