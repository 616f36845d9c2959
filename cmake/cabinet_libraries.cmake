# The libraries the cabinet is built with, from Debian: FFTW3 in single
# precision (libfftw3-dev) for the convolution and the cabinets' design,
# libsndfile (libsndfile1-dev) to read impulse files, libsamplerate
# (libsamplerate0-dev) to bring them to the host's rate. A cross build asks
# the target's pkg-config (aarch64-linux-gnu-pkg-config, Debian's multiarch
# -dev packages: dpkg --add-architecture arm64). Where any is missing the
# cabinet is left out and the configuration says so; the preamp needs none
# of them. FERNWICK_CABINET is ON where all are found.
set(FERNWICK_CABINET OFF)
find_package(PkgConfig QUIET)
set(FERNWICK_BUILD_PKG_CONFIG "${PKG_CONFIG_EXECUTABLE}")
if(CMAKE_CROSSCOMPILING)
  find_program(FERNWICK_TARGET_PKG_CONFIG NAMES ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-pkg-config)
  set(PKG_CONFIG_EXECUTABLE "${FERNWICK_TARGET_PKG_CONFIG}")
endif()
if(PKG_CONFIG_FOUND AND PKG_CONFIG_EXECUTABLE)
  pkg_check_modules(FFTW3F QUIET IMPORTED_TARGET GLOBAL fftw3f)
  pkg_check_modules(FFTW3 QUIET IMPORTED_TARGET GLOBAL fftw3)
  pkg_check_modules(CABINET_SNDFILE QUIET IMPORTED_TARGET GLOBAL sndfile)
  pkg_check_modules(SAMPLERATE QUIET IMPORTED_TARGET GLOBAL samplerate)
  if(FFTW3F_FOUND AND FFTW3_FOUND AND CABINET_SNDFILE_FOUND AND SAMPLERATE_FOUND)
    set(FERNWICK_CABINET ON)
  endif()
endif()
set(PKG_CONFIG_EXECUTABLE "${FERNWICK_BUILD_PKG_CONFIG}")
if(NOT FERNWICK_CABINET)
  message(STATUS "FFTW3, libsndfile or libsamplerate not found for this target "
    "(Debian's libfftw3-dev, libsndfile1-dev, libsamplerate0-dev): the cabinet is not built")
endif()
