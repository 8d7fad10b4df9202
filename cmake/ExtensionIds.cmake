# The browser extensions that may start the host program
# (PALOMIR_EXTENSION_IDS, entries separated by ';'), built into it. Configure
# refuses a list the host could not use as written and says why; the host's
# caller check (nativehost/CallerCheck.cpp) tells the two kinds apart the same
# way.
#   - 32 letters a-p: a Chromium extension ID, which the browser passes as
#     chrome-extension://ID/
#   - NAME@DOMAIN (letters, digits, '-', '.', '_', '+'), or a {uuid} in
#     braces: a Firefox add-on ID, which Firefox passes after the manifest's
#     path

include(${CMAKE_CURRENT_LIST_DIR}/BuiltList.cmake)

# Sets `out_var` to why `entry` is no extension ID, or to "" when it is one.
function(palomir_extension_id_fault entry out_var)
  set(fault "")
  string(LENGTH "${entry}" length)
  if(entry STREQUAL "")
    set(fault "an empty entry")
  elseif(entry MATCHES "^[a-p]+$")
    if(NOT length EQUAL 32)
      set(fault "a Chromium extension ID is 32 letters a-p")
    endif()
  elseif(entry MATCHES "^[a-zA-Z]+$" AND length EQUAL 32)
    set(fault "a Chromium extension ID is 32 letters a-p")
  elseif(entry MATCHES "^{")
    if(NOT entry MATCHES "^{[0-9a-fA-F]+-[0-9a-fA-F]+-[0-9a-fA-F]+-[0-9a-fA-F]+-[0-9a-fA-F]+}$" OR
       NOT length EQUAL 38)
      set(fault "a Firefox add-on ID in braces is a {uuid}")
    endif()
  elseif(NOT entry MATCHES "@")
    set(fault "neither a Chromium extension ID (32 letters a-p) nor a Firefox add-on ID (NAME@DOMAIN or {uuid})")
  elseif(NOT entry MATCHES "^[a-zA-Z0-9._+-]*@[a-zA-Z0-9._-]+$")
    set(fault "a Firefox add-on ID is NAME@DOMAIN of letters, digits, '-', '.', '_' and '+'")
  elseif(length GREATER 255)
    set(fault "longer than 255 characters")
  endif()
  set(${out_var} "${fault}" PARENT_SCOPE)
endfunction()

# Stops configure naming the first bad entry of `list` and why.
function(palomir_check_extension_ids list)
  string(CONCAT forms "Entries are Chromium extension IDs (32 letters a-p) "
                "or Firefox add-on IDs (NAME@DOMAIN or {uuid}), separated by "
                "';'.")
  palomir_check_built_list(PALOMIR_EXTENSION_IDS "${list}"
                           palomir_extension_id_fault
                           "name at least one extension ID" "${forms}")
endfunction()
