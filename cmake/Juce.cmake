# JUCE 8 compiled once as a static library, without JUCE's own CMake API
# (its juceaide helper is not available everywhere). scripts/setup.sh puts
# the patched modules into .cache/juce/modules.
set(TAVRI_JUCE_MODULES "${CMAKE_SOURCE_DIR}/.cache/juce/modules" CACHE PATH "Patched JUCE 8 modules folder")

set(_stamp "${TAVRI_JUCE_MODULES}/../.tavri-patched")
if(NOT EXISTS "${TAVRI_JUCE_MODULES}/juce_core/juce_core.h")
    message(FATAL_ERROR "No JUCE modules in ${TAVRI_JUCE_MODULES}: run scripts/setup.sh first")
endif()
file(GLOB _patches "${CMAKE_SOURCE_DIR}/patches/juce/*.patch")
# Hashed byte for byte (file(READ) would drop the CRs that patches of
# CRLF sources carry), the same way scripts/setup.sh writes the stamp.
set(_cat "${CMAKE_BINARY_DIR}/juce-patches.cat")
file(WRITE "${_cat}" "")
if(_patches)
    execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${_patches} OUTPUT_FILE "${_cat}")
endif()
file(SHA256 "${_cat}" _patch_sum)
set(_found_sum "")
if(EXISTS "${_stamp}")
    file(STRINGS "${_stamp}" _found_sum LIMIT_COUNT 1)
endif()
if(NOT _found_sum STREQUAL _patch_sum)
    message(FATAL_ERROR "The JUCE tree in ${TAVRI_JUCE_MODULES} does not carry the project's current patches: run scripts/setup.sh")
endif()
file(STRINGS "${TAVRI_JUCE_MODULES}/juce_core/system/juce_StandardHeader.h" _major REGEX "^#define JUCE_MAJOR_VERSION")
string(REGEX MATCH "[0-9]+" _major "${_major}")
if(_major LESS 8)
    message(FATAL_ERROR "JUCE ${_major} found in ${TAVRI_JUCE_MODULES}; JUCE 8 is required")
endif()

if(TAVRI_ENGINE_ONLY)
    set(TAVRI_JUCE_MODULE_LIST juce_core juce_events juce_audio_basics juce_audio_formats)
else()
    set(TAVRI_JUCE_MODULE_LIST juce_core juce_events juce_data_structures juce_graphics
        juce_gui_basics juce_gui_extra juce_audio_basics juce_audio_formats)
endif()

set(_m "${TAVRI_JUCE_MODULES}")
set(_juce_sources ${_m}/juce_core/juce_core_CompilationTime.cpp)
foreach(_mod IN LISTS TAVRI_JUCE_MODULE_LIST)
    list(APPEND _juce_sources ${_m}/${_mod}/${_mod}.cpp)
endforeach()
if(juce_graphics IN_LIST TAVRI_JUCE_MODULE_LIST)
    list(APPEND _juce_sources ${_m}/juce_graphics/juce_graphics_Harfbuzz.cpp ${_m}/juce_graphics/juce_graphics_Sheenbidi.c)
endif()
add_library(tavri_juce STATIC ${_juce_sources})
target_include_directories(tavri_juce SYSTEM PUBLIC "${_m}")
set_target_properties(tavri_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(tavri_juce PRIVATE -w)

set(_defs
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=$<IF:$<BOOL:${TAVRI_ENGINE_ONLY}>,0,1>
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_USE_WIN_WEBVIEW2=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    # Lets tests pump the message loop for a while (runDispatchLoopUntil).
    JUCE_MODAL_LOOPS_PERMITTED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1>)
foreach(_mod IN LISTS TAVRI_JUCE_MODULE_LIST)
    list(APPEND _defs JUCE_MODULE_AVAILABLE_${_mod}=1)
endforeach()
target_compile_definitions(tavri_juce PUBLIC ${_defs})

find_package(PkgConfig REQUIRED)
if(TAVRI_ENGINE_ONLY)
    set(_juce_libs libcurl flac vorbis vorbisenc vorbisfile ogg zlib)
else()
    set(_juce_libs libcurl freetype2 fontconfig libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib)
endif()
pkg_check_modules(TAVRI_JUCE_LIBS REQUIRED IMPORTED_TARGET ${_juce_libs})
if(NOT TAVRI_ENGINE_ONLY)
    # Headers only: JUCE opens these libraries with dlopen at run time.
    pkg_check_modules(TAVRI_JUCE_DLOPEN REQUIRED
        webkit2gtk-4.1 gtk+-x11-3.0 x11 xext xrandr xinerama xcursor)
    target_include_directories(tavri_juce SYSTEM PRIVATE ${TAVRI_JUCE_DLOPEN_INCLUDE_DIRS})
endif()
find_package(Threads REQUIRED)
target_link_libraries(tavri_juce PUBLIC PkgConfig::TAVRI_JUCE_LIBS Threads::Threads ${CMAKE_DL_LIBS} rt)
