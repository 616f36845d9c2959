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
