# RapidJSON, header-only, from Debian's rapidjson-dev (scripts/install-deps.sh):
# the host program's door reads requests with its SAX reader. Its headers sit
# among the build machine's own in /usr/include, which a cross build must not
# search whole; the build reaches them through a folder of its own that holds
# only a link to them. The target `rapidjson` carries that folder as a system
# include directory (its headers are not ours to warn about).
find_path(PALOMIR_RAPIDJSON_DIR rapidjson/reader.h
          PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT PALOMIR_RAPIDJSON_DIR)
  message(FATAL_ERROR "RapidJSON was not found in /usr/include/rapidjson: "
                      "install rapidjson-dev (scripts/install-deps.sh does)")
endif()
set(rapidjson_link_dir ${CMAKE_BINARY_DIR}/rapidjson-include)
file(MAKE_DIRECTORY ${rapidjson_link_dir})
file(CREATE_LINK ${PALOMIR_RAPIDJSON_DIR}/rapidjson
     ${rapidjson_link_dir}/rapidjson SYMBOLIC)
add_library(rapidjson INTERFACE)
target_include_directories(rapidjson SYSTEM INTERFACE ${rapidjson_link_dir})
