# 32-bit ARM (Debian armhf: ARMv7-A, hard float) with Debian's cross compiler; the target's libraries
# come from the armhf multiarch packages (/usr/lib/arm-linux-gnueabihf). Programs built here run on
# this machine under qemu-user: the build's own generators (logo, .def) and ctest's tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# pkg-config reads the target's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# find_package/find_library look in the target's multiarch folders (CMAKE_LIBRARY_ARCHITECTURE);
# keep them away from the build machine's own.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)

# The cross toolchain's loader and C library (/usr/arm-linux-gnueabihf) must not be mixed with the
# armhf C library of the multiarch packages, which may be of another release: with qemu's -L alone
# the loader finds the multiarch libc.so.6 through the system's library paths, and threaded programs
# crash. The cross libraries go first, the multiarch ones (libpng, zlib) after them.
set(VFW_ARMHF_EMULATOR qemu-arm-static CACHE STRING "qemu-user program for the armhf build")
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VFW_ARMHF_EMULATOR}
    -L /usr/arm-linux-gnueabihf
    -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib:/usr/lib/arm-linux-gnueabihf)
