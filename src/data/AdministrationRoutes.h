#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

class ReferenceDatabase;

// One route of administration the route picker offers.
struct RouteRow
{
    std::string adminroutedesc;
    std::int32_t activitycode = 0; // a route set: 1 oral, 2 topical, 4 systemic
};

// The routes of C_administrationroute in the order of adminroutedesc (GBK
// bytes, then row order). Throws DataError when the table cannot be read.
std::vector<RouteRow> loadAdministrationRoutes(ReferenceDatabase& database);

// The first route, in the list's order, whose description begins with the
// text, letter case significant.
std::optional<std::size_t> locateRoute(const std::vector<RouteRow>& routes, std::string_view prefix);

} // namespace pylo::data
