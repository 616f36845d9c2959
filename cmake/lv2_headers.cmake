# The LV2 core headers come from Debian's lv2-dev, which installs them for all
# architectures under /usr/include/lv2. A cross build must not put the native
# /usr/include on its search path, so the headers are reached through a folder
# of their own that holds only a link to them.
find_path(LV2_CORE_INCLUDE_DIR lv2/core/lv2.h
  PATHS /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT LV2_CORE_INCLUDE_DIR)
  message(FATAL_ERROR "LV2 headers not found: install Debian's lv2-dev")
endif()

set(FERNWICK_LV2_INCLUDE ${CMAKE_BINARY_DIR}/lv2-include)
file(MAKE_DIRECTORY ${FERNWICK_LV2_INCLUDE})
file(CREATE_LINK ${LV2_CORE_INCLUDE_DIR}/lv2 ${FERNWICK_LV2_INCLUDE}/lv2 SYMBOLIC)

add_library(lv2_headers INTERFACE)
target_include_directories(lv2_headers SYSTEM INTERFACE ${FERNWICK_LV2_INCLUDE})
