# Looks for the programs a group of tests or tools starts, each given as
# "program:Debian package"; FERNWICK_PROGRAM_<program> holds the path of each
# one found, and the caller's list named by missing_list gains the others as
# "program (package)", for one message naming everything to install.
function(fernwick_find_programs missing_list)
  set(absent "")
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 package)
    find_program(FERNWICK_PROGRAM_${program} ${program})
    if(NOT FERNWICK_PROGRAM_${program})
      list(APPEND absent "${program} (${package})")
    endif()
  endforeach()
  set(${missing_list} ${${missing_list}} ${absent} PARENT_SCOPE)
endfunction()
