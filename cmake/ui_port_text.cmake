# Writes the interface's text for each control from the plug-in's Turtle, so
# that the face's names, tooltips and wheel steps are the very ones hosts
# read, and the interface parses no Turtle when it opens.
#   cmake -DTTL=bundle/fernwick.ttl.in -DOUTPUT=port_text.h -P ui_port_text.cmake
file(READ ${TTL} content)
# The Turtle's semicolons would split CMake's lists.
string(ASCII 1 mark)
string(REPLACE ";" "${mark}" content "${content}")
string(REGEX MATCHALL "lv2:index [0-9]+[^]]*" ports "${content}")
set(rows "")
set(count 0)
foreach(port IN LISTS ports)
  string(REGEX MATCH "lv2:index ([0-9]+)" _ "${port}")
  set(index ${CMAKE_MATCH_1})
  if(NOT port MATCHES "lv2:ControlPort|lv2:default")
    continue()
  endif()
  string(REGEX MATCH "lv2:symbol \"([^\"]*)\"" _ "${port}")
  set(symbol ${CMAKE_MATCH_1})
  string(REGEX MATCH "lv2:name \"([^\"]*)\"" _ "${port}")
  set(name ${CMAKE_MATCH_1})
  string(REGEX MATCH "rdfs:comment \"([^\"]*)\"" _ "${port}")
  set(comment "${CMAKE_MATCH_1}")
  string(REPLACE "${mark}" ";" comment "${comment}")
  set(steps 2)
  if(port MATCHES "pprops:rangeSteps ([0-9]+)")
    set(steps ${CMAKE_MATCH_1})
  endif()
  if(symbol STREQUAL "" OR name STREQUAL "" OR comment STREQUAL "")
    message(FATAL_ERROR "${TTL}: control port ${index} lacks a symbol, a name or a comment")
  endif()
  string(APPEND rows "    {${index}, \"${symbol}\", \"${name}\", \"${comment}\", ${steps}},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(CONFIGURE OUTPUT ${OUTPUT} @ONLY CONTENT [=[
// Made by cmake/ui_port_text.cmake from bundle/fernwick.ttl.in; do not edit.
#pragma once
#include <cstdint>

namespace fernwick::ui {

struct PortText {
    std::uint32_t port;
    const char* symbol;
    const char* name;
    const char* comment;
    std::uint32_t rangeSteps;
};

inline constexpr std::uint32_t kPortTextCount = @count@;
inline constexpr PortText kPortText[kPortTextCount] = {
@rows@};

} // namespace fernwick::ui
]=])
