# libsndfile (Debian's libsndfile1-dev), looked for once for the few programs
# that read or write audio files: the demo's phrase writer and the corpus
# tools, and the host tests that render WAV files through lv2apply or read
# the corpus. The plug-in, its unit tests and every other test go without it;
# where it is missing, those programs are left out and the configuration says
# so. PkgConfig::SNDFILE is the target to link. All of them run on the
# machine that builds, so a cross build does not look.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET GLOBAL sndfile)
endif()
