# tavri_add_library(<name> DEPS <targets...>): a static library made of every
# .cpp under the current folder except tests/, included as <folder>/<path>.
function(tavri_add_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER _src EXCLUDE REGEX "/(tests|fuzz|bench)/")
    list(FILTER _src INCLUDE REGEX "\\.cpp$")
    if(NOT _src)
        # Nothing compiled yet: a header-only library.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    file(GLOB_RECURSE _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER _headers EXCLUDE REGEX "/(tests|fuzz|bench)/")
    add_library(${name} STATIC ${_src} ${_headers})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    tavri_warnings(${name})
endfunction()
