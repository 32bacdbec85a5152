#pragma once

#include "HttpServer.h"

#include <nlohmann/json.hpp>

#include <string>

namespace pylo::serve {

// The workbench's answers: JSON bodies, and errors as {"error": message}.

inline HttpResponse jsonResponse(int status, const nlohmann::ordered_json& body)
{
    HttpResponse response;
    response.status = status;
    response.body = body.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return response;
}

inline HttpResponse errorResponse(int status, const std::string& message)
{
    return jsonResponse(status, { { "error", message } });
}

} // namespace pylo::serve
