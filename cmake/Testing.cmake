# tavri_add_tests(<name> LIBS <libs...> [NEEDS_DISPLAY] [EXCLUDE <files...>]):
# one test executable per library, built from the library's tests/*.cpp
# (except the EXCLUDE'd ones, named as in tests/) and registered with CTest.
# NEEDS_DISPLAY runs it (listing included) on a private Xvfb display, so its
# window tests run wherever the tests do, with or without a desktop.
function(tavri_add_tests name)
    cmake_parse_arguments(ARG "NEEDS_DISPLAY" "" "LIBS;LABELS;EXCLUDE" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    foreach(_excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM _tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/${_excluded})
    endforeach()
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

# tavri_test_command(<var> <target>): the program a test starts to run
# <target> as a child process. Built for another processor, that is a script
# running it through the emulator (CMAKE_CROSSCOMPILING_EMULATOR): a process
# under the emulator can start only this machine's programs.
function(tavri_test_command var target)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
        return()
    endif()
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" _emulator)
    set(_script "${CMAKE_CURRENT_BINARY_DIR}/run-${target}.sh")
    file(GENERATE OUTPUT "${_script}"
        CONTENT "#!/bin/sh\nexec \"${_emulator}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(${var} "${_script}" PARENT_SCOPE)
endfunction()
