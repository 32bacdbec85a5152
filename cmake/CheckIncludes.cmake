# Checks that the files of one folder include only the folders below it.
#
#   cmake -DLAYER=app -DSOURCE_DIR=<folder> [-DSTAMP=<file>] -P CheckIncludes.cmake
#
# Scans every .h and .cpp under SOURCE_DIR for #include "folder/..." and
# #include <folder/...> where folder is one of ours, fails naming each file,
# line, include and the rule it breaks, and touches STAMP when all is well.

# The folders of src/, bottom to top, and what the files of each may include.
set(PYLO_FOLDERS data engine gui app reports entry results program)
set(PYLO_MAY_INCLUDE_data data)
set(PYLO_MAY_INCLUDE_engine data engine)
set(PYLO_MAY_INCLUDE_gui data engine gui)
set(PYLO_MAY_INCLUDE_app data engine gui app)
set(PYLO_MAY_INCLUDE_reports data engine gui app reports)
set(PYLO_MAY_INCLUDE_entry data engine gui app entry)
set(PYLO_MAY_INCLUDE_results data engine gui app reports results)
set(PYLO_MAY_INCLUDE_program ${PYLO_FOLDERS})
# The command-line tools: the plain layer, the report layer, and their own
# and each other's headers by file name.
set(PYLO_MAY_INCLUDE_tools data engine gui reports)

if(NOT DEFINED LAYER OR NOT DEFINED SOURCE_DIR)
    message(FATAL_ERROR "CheckIncludes.cmake needs -DLAYER=<folder> and -DSOURCE_DIR=<directory>")
endif()
if(NOT DEFINED PYLO_MAY_INCLUDE_${LAYER})
    message(FATAL_ERROR "CheckIncludes.cmake: no include rule for the folder \"${LAYER}\"")
endif()
set(allowed ${PYLO_MAY_INCLUDE_${LAYER}})
list(JOIN allowed ", " allowedText)

file(GLOB_RECURSE sources LIST_DIRECTORIES false "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT sources)
set(violations "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"]")
            continue()
        endif()
        set(included "${CMAKE_MATCH_1}")
        # A path that climbs out of its folder hides which folder it reaches.
        if(included MATCHES "(^|/)\\.\\.(/|$)")
            string(APPEND violations "\n  ${source}:${number}: includes \"${included}\": "
                                     "name the folder instead of climbing out with \"..\"")
            continue()
        endif()
        if(NOT included MATCHES "^([A-Za-z0-9_-]+)/")
            continue()
        endif()
        set(folder "${CMAKE_MATCH_1}")
        list(FIND PYLO_FOLDERS "${folder}" ours)
        list(FIND allowed "${folder}" permitted)
        if(ours GREATER_EQUAL 0 AND permitted LESS 0)
            string(APPEND violations "\n  ${source}:${number}: includes \"${included}\": "
                                     "a file of ${LAYER} may include only ${allowedText}")
        endif()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes that go up (a folder includes only the folders below it):${violations}")
endif()
if(DEFINED STAMP)
    file(TOUCH "${STAMP}")
endif()
