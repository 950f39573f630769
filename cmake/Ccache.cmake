# Repeated builds (and CI runs on the same machine) reuse compiled objects.
# CCACHE_BASEDIR makes the cache independent of where the checkout lives.
find_program(TAVRI_CCACHE ccache)
if(TAVRI_CCACHE)
    set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${TAVRI_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
