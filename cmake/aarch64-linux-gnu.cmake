# Cross-building the engine alone for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu,
# its programs run under qemu-user. 32-bit processors are not a target: the engine computes in
# __int128 and checks 8-byte pointers.
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DZOKET_ENGINE_ONLY=ON -DZOKET_HOST_TOOLS=build/gcc
#
# The cross compiler brings the C and C++ runtimes to build with. The engine's other libraries
# (FluidSynth, AdPlug, qrcodegen, GoogleTest) and everything they load, the C runtime among it,
# are Debian's arm64 packages unpacked into ZOKET_ARM64_SYSROOT (`./dev test` fetches them with
# apt-get download and dpkg -x; the machine's own packages are left as they are).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT ZOKET_ARM64_SYSROOT)
  if(DEFINED ENV{ZOKET_ARM64_SYSROOT})
    set(ZOKET_ARM64_SYSROOT $ENV{ZOKET_ARM64_SYSROOT})
  else()
    get_filename_component(ZOKET_ARM64_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/arm64/sysroot
                           ABSOLUTE)
  endif()
endif()
set(ZOKET_ARM64_SYSROOT ${ZOKET_ARM64_SYSROOT} CACHE PATH
    "Debian's arm64 packages of the engine's libraries, unpacked")
# The checks CMake compiles while configuring read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOKET_ARM64_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${ZOKET_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The linker finds there what those libraries load in turn (PulseAudio keeps its common
# library in a folder of its own).
set(zoket_arm64_libraries
    ${ZOKET_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu ${ZOKET_ARM64_SYSROOT}/lib/aarch64-linux-gnu
    ${ZOKET_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pulseaudio)
list(JOIN zoket_arm64_libraries ":" zoket_arm64_path)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${zoket_arm64_path}")
# pkg-config reads the unpacked packages' files, never the machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    "${ZOKET_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${ZOKET_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ZOKET_ARM64_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")
# The unpacked packages, C runtime included, are the root qemu-user gives the programs, so they
# load their libraries as on an arm64 Debian system.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${ZOKET_ARM64_SYSROOT})
