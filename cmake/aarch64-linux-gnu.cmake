# Cross build for 64-bit ARM Linux with Debian's cross compiler and the arm64
# libraries installed beside this machine's own (multiarch, see
# scripts/setup.sh); tests run through qemu-user. Use with TAVRI_ENGINE_ONLY:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DTAVRI_ENGINE_ONLY=ON ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries' pkg-config files only, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The multiarch loader is /lib/ld-linux-aarch64.so.1, so qemu needs no -L.
find_program(TAVRI_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRI_QEMU_AARCH64})
