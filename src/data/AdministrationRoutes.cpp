/*
 * Reads the route table into memory in a fixed order and finds entries by the start of their
 * description. The loader sorts by a separately built key, so the rows keep their original text.
 * locateRoute then scans that list and returns an index into it, which holds only while the list
 * is unchanged.
 */
#include "data/AdministrationRoutes.h"

#include "data/DataError.h"
#include "data/FieldValue.h"
#include "data/GbkCodec.h"
#include "data/ReferenceDatabase.h"

#include <algorithm>

namespace pylo::data {

std::vector<RouteRow> loadAdministrationRoutes(ReferenceDatabase& database)
{
    std::vector<RouteRow> routes;
    database.scanTable("C_administrationroute", { "adminroutedesc", "activitycode" },
                       [&](const std::vector<FieldValue>& values) {
                           routes.push_back({ fieldAsText(values[0]),
                                              fieldAsInteger(values[1], "C_administrationroute activitycode") });
                       });
    GbkCodec codec;
    // Each key is encoded once here, not anew in every comparison of the sort.
    std::vector<std::pair<std::string, RouteRow>> keyed;
    for (RouteRow& route : routes) {
        std::string key;
        try {
            key = codec.encode(route.adminroutedesc);
        } catch (const DataError&) {
            // A description that cannot be encoded stays in the list and is sorted by its own
            // bytes.
            key = route.adminroutedesc;
        }
        keyed.emplace_back(std::move(key), std::move(route));
    }
    // The sort must be stable: routes with equal keys keep the order in which the table gave them.
    std::ranges::stable_sort(keyed, {}, [](const auto& entry) -> const std::string& { return entry.first; });
    routes.clear();
    for (auto& entry : keyed) {
        routes.push_back(std::move(entry.second));
    }
    return routes;
}

// An empty prefix matches the first route; an empty list gives nullopt.
std::optional<std::size_t> locateRoute(const std::vector<RouteRow>& routes, std::string_view prefix)
{
    // The descriptions begin with the text in GBK exactly when they do in
    // UTF-8, so the first in list order is the first that begins with it.
    for (std::size_t i = 0; i < routes.size(); ++i) {
        if (routes[i].adminroutedesc.starts_with(prefix)) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace pylo::data
