# tavri_add_tests(<name> LIBS <libs...> [NEEDS_DISPLAY]): one test executable
# per library, built from the library's tests/*.cpp and registered with CTest.
# NEEDS_DISPLAY runs it (listing included) on a private Xvfb display, so its
# window tests run wherever the tests do, with or without a desktop.
function(tavri_add_tests name)
    cmake_parse_arguments(ARG "NEEDS_DISPLAY" "" "LIBS;LABELS" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(NOT _tests)
        return()
    endif()
    add_executable(${name} ${_tests})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tavri_testing)
    tavri_warnings(${name})
    if(ARG_NEEDS_DISPLAY)
        find_package(Python3 REQUIRED COMPONENTS Interpreter)
        set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
            ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/testing/with_xvfb.py)
    endif()
    # Test names carry the executable's name, so one library's tests can be
    # picked with ctest -R '^<name>\.'.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
        PROPERTIES LABELS unit TIMEOUT 300)
endfunction()
