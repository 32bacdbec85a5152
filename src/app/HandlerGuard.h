#pragma once

#include "app/Communit.h"

#include <exception>
#include <string_view>
#include <utility>

namespace pylo::app {

// Runs one event handler. An exception escaping a slot would end the program
// inside Qt's event loop; here it is logged and the user told instead, and the
// window stays as the handler left it.
template<typename Handler> void runGuarded(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        WriteErrorLog(std::string_view(e.what()));
    } catch (...) {
        WriteErrorLog(std::string_view("unknown exception in an event handler"));
    }
}

} // namespace pylo::app
