# Runs the include check on small folders written here and compares what it
# says with what it should say.
#
#   cmake -DCHECKER=<CheckIncludes.cmake> -DWORK_DIR=<scratch directory> -P CheckIncludesTest.cmake

set(failures "")

# Writes one file into a fresh folder of the layer, runs the check on it and
# expects it to pass (expected "") or to fail with output matching expected.
function(check_case name layer file content expected)
    set(folder ${WORK_DIR}/${name}/${layer})
    file(REMOVE_RECURSE ${WORK_DIR}/${name})
    file(WRITE ${folder}/${file} "${content}")
    set(stamp ${WORK_DIR}/${name}/stamp)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} -DSOURCE_DIR=${folder} -DSTAMP=${stamp} -P ${CHECKER}
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(expected STREQUAL "")
        if(NOT result EQUAL 0 OR NOT EXISTS ${stamp})
            string(APPEND failures "\n${name}: should pass, but: ${output}")
        endif()
    else()
        string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
        string(STRIP "${flat}" flat)
        if(result EQUAL 0)
            string(APPEND failures "\n${name}: should fail, but passed")
        elseif(NOT flat MATCHES "${expected}")
            string(APPEND failures "\n${name}: the message does not match \"${expected}\": ${output}")
        elseif(EXISTS ${stamp})
            string(APPEND failures "\n${name}: failed but left its stamp behind")
        endif()
    endif()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

check_case(own_and_lower app Window.cpp [=[
#include "app/Window.h"
#include "data/ErrorLog.h"
#include "engine/ReviewRecords.h"
#include <QWidget>
#include <SQLiteCpp/Database.h>
]=] "")
check_case(upward_include app PyloApplication.h [=[
#pragma once

#include "entry/ChildDrugForm.h"
]=] [=[PyloApplication\.h:3: includes "entry/ChildDrugForm\.h": a file of app may include only data, engine, gui, app]=])
check_case(every_upward_include_named app Start.cpp [=[
#include "results/ResultForm.h"
#include "app/MainForm.h"
#include "program/EntryReviewBridge.h"
]=] [=[Start\.cpp:1: includes "results/ResultForm\.h".*Start\.cpp:3: includes "program/EntryReviewBridge\.h"]=])
check_case(angle_brackets data Table.cpp [=[
#include <engine/ReviewRecords.h>
]=] [=[Table\.cpp:1: includes "engine/ReviewRecords\.h": a file of data may include only data$]=])
check_case(indented_directive engine Kernel.cpp [=[
#if 1
  #  include "app/Communit.h"
#endif
]=] [=[Kernel\.cpp:2: includes "app/Communit\.h": a file of engine may include only data, engine]=])
check_case(sibling_is_not_below results ResultForm.cpp [=[
#include "reports/DetailHandlers.h"
#include "entry/EntryController.h"
]=] [=[ResultForm\.cpp:2: includes "entry/EntryController\.h": a file of results may include only data, engine, gui, app, reports, results]=])
check_case(climbing_out reports Print.cpp [=[
#include "../app/Communit.h"
]=] [=[Print\.cpp:1: includes "\.\./app/Communit\.h": name the folder instead of climbing out]=])
check_case(tool_uses_plain_and_report_layer tools Screen.cpp [=[
#include "ReviewJson.h"
#include "data/DataError.h"
#include "engine/ReviewBuilder.h"
#include "reports/ReviewPdf.h"
#include <nlohmann/json.hpp>
]=] "")
check_case(tool_uses_a_window tools Screen.cpp [=[
#include "results/ResultForm.h"
]=] [=[Screen\.cpp:1: includes "results/ResultForm\.h": a file of tools may include only data, engine, gui, reports]=])
check_case(program_includes_all program Main.cpp [=[
#include "app/MainForm.h"
#include "entry/EntryController.h"
#include "results/ResultForm.h"
#include "reports/DetailHandlers.h"
]=] "")
check_case(unknown_folder widgets Thing.cpp [=[
#include "data/DataError.h"
]=] [=[no include rule for the folder "widgets"]=])

if(failures)
    message(FATAL_ERROR "The include check went wrong:${failures}")
endif()
message(STATUS "The include check passed every case")
