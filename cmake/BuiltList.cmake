# What the lists a vendor builds in (the allowed origins, AllowedOrigins.cmake;
# the extension IDs, ExtensionIds.cmake) share: configure's check of every
# entry, and the list as it goes into the generated source.
include_guard(GLOBAL)

# Stops configure naming the first bad entry of `list`, the value of
# `variable`, and why: `fault_function` (ENTRY OUT_VAR) sets why an entry is
# refused, or ""; `empty` says what an empty list lacks; `forms` what entries
# are.
function(palomir_check_built_list variable list fault_function empty forms)
  if(list STREQUAL "")
    message(FATAL_ERROR "${variable} is empty: ${empty}")
  endif()
  foreach(entry IN LISTS list)
    cmake_language(CALL ${fault_function} "${entry}" fault)
    if(fault)
      message(FATAL_ERROR "${variable}: \"${entry}\" is refused: ${fault}. "
                          "${forms}")
    endif()
  endforeach()
endfunction()

# The list as C++ string literals, for the generated source.
function(palomir_string_literals list out_var)
  list(TRANSFORM list PREPEND "\"")
  list(TRANSFORM list APPEND "\"")
  list(JOIN list ", " literals)
  set(${out_var} "${literals}" PARENT_SCOPE)
endfunction()
