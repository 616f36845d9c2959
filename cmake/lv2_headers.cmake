# The LV2 core headers: where pkg-config's lv2.pc says they are (Debian's
# lv2-dev, or any other installation), else the usual system folders. Only
# the headers are used, and they are the same for every architecture, so a
# cross build whose pkg-config knows no lv2 for the target takes the build
# machine's. A cross build must not put the native /usr/include on its search
# path, so the headers are reached through a folder of their own that holds
# only a link to them.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LV2_PC QUIET lv2)
endif()
find_path(LV2_CORE_INCLUDE_DIR lv2/core/lv2.h
  PATHS ${LV2_PC_INCLUDEDIR} ${LV2_PC_INCLUDE_DIRS} /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT LV2_CORE_INCLUDE_DIR)
  message(FATAL_ERROR "LV2 headers not found: install Debian's lv2-dev, or set LV2_CORE_INCLUDE_DIR")
endif()

set(FERNWICK_LV2_INCLUDE ${CMAKE_BINARY_DIR}/lv2-include)
file(MAKE_DIRECTORY ${FERNWICK_LV2_INCLUDE})
file(CREATE_LINK ${LV2_CORE_INCLUDE_DIR}/lv2 ${FERNWICK_LV2_INCLUDE}/lv2 SYMBOLIC)

add_library(lv2_headers INTERFACE)
target_include_directories(lv2_headers SYSTEM INTERFACE ${FERNWICK_LV2_INCLUDE})

# What must not see the host: a folder searched before the compiler's own,
# holding for every LV2 header one of the same name that stops the
# compilation. Leaving out lv2_headers is not enough where the headers are
# also in /usr/include, which the compiler searches anyway.
set(FERNWICK_LV2_BARRED ${CMAKE_BINARY_DIR}/lv2-barred)
file(GLOB_RECURSE lv2_header_names FOLLOW_SYMLINKS RELATIVE ${LV2_CORE_INCLUDE_DIR}
  ${LV2_CORE_INCLUDE_DIR}/lv2/*.h)
list(APPEND lv2_header_names lv2.h)
foreach(name IN LISTS lv2_header_names)
  file(CONFIGURE OUTPUT ${FERNWICK_LV2_BARRED}/${name} @ONLY CONTENT
    "#error \"<${name}>: the signal path (engine/, models/) knows nothing of LV2; the host's side is plugin/\"\n")
endforeach()
add_library(lv2_headers_barred INTERFACE)
target_include_directories(lv2_headers_barred BEFORE INTERFACE ${FERNWICK_LV2_BARRED})
