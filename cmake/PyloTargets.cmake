# Warnings and sanitizer flags shared by every target we own.
add_library(pylo_warnings INTERFACE)
target_compile_options(pylo_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)

add_library(pylo_sanitizers INTERFACE)
if(PYLO_SANITIZE)
    target_compile_options(pylo_sanitizers INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                     -fno-sanitize-recover=undefined)
    target_link_options(pylo_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# A static library of our own: warnings on, sanitizers when asked for.
function(pylo_add_library name)
    add_library(${name} STATIC ${ARGN})
    target_link_libraries(${name} PUBLIC pylo_sanitizers PRIVATE pylo_warnings)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

function(pylo_add_executable name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE pylo_warnings pylo_sanitizers)
endfunction()

# The version every program answers --version with, from project().
add_library(pylo_version INTERFACE)
target_compile_definitions(pylo_version INTERFACE PYLO_VERSION="${PROJECT_VERSION}")

# Refuses to build the targets while a file of this folder includes a folder
# above it (the rules are in CheckIncludes.cmake). Runs again whenever a file
# of the folder changes.
function(pylo_check_includes layer)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(MAKE_C_IDENTIFIER "includes_${folder}" check)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/includes_checked.stamp)
    set(script ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake)
    add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DSTAMP=${stamp} -P ${script}
        DEPENDS ${sources} ${script}
        COMMENT "Checking the includes of ${folder}"
        VERBATIM)
    add_custom_target(${check} DEPENDS ${stamp})
    foreach(target IN LISTS ARGN)
        add_dependencies(${target} ${check})
    endforeach()
endfunction()
