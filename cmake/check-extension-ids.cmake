# cmake -DIDS=LIST -P check-extension-ids.cmake: the configure check of
# PALOMIR_EXTENSION_IDS alone, for the tests.
include(${CMAKE_CURRENT_LIST_DIR}/ExtensionIds.cmake)
palomir_check_extension_ids("${IDS}")
