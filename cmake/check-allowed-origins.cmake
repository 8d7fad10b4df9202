# cmake -DORIGINS=LIST -P check-allowed-origins.cmake: the configure check of
# PALOMIR_ALLOWED_ORIGINS alone, for the tests.
include(${CMAKE_CURRENT_LIST_DIR}/AllowedOrigins.cmake)
palomir_check_allowed_origins("${ORIGINS}")
