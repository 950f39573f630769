# tavri_add_tests(<name> LIBS <libs...>): one test executable per library,
# built from the library's tests/*.cpp and registered with CTest.
function(tavri_add_tests name)
    cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(NOT _tests)
        return()
    endif()
    add_executable(${name} ${_tests})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tavri_testing)
    tavri_warnings(${name})
    # Test names carry the executable's name, so one library's tests can be
    # picked with ctest -R '^<name>\.'.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
        PROPERTIES LABELS unit TIMEOUT 300)
endfunction()
