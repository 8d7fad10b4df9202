# Authenticode signing of every file the project ships, by scripts/sign.sh.
#
# A release build names its certificate when it is configured: the environment
# variables PALOMIR_SIGN_PKCS12 (the certificate, its key and chain) and
# PALOMIR_SIGN_PASSWORD_FILE (the file holding its password), and optionally
# PALOMIR_TIMESTAMP_URL (an RFC 3161 time-stamping service); or the cache
# variables of the same names. Without them the build makes a development
# certificate of its own in ${CMAKE_BINARY_DIR}/signing and time-stamps with a
# development time-stamping certificate, so that every build signs as a release
# does. Only paths reach the build files and command lines, never the password.
set(PALOMIR_SIGN_PKCS12 "$ENV{PALOMIR_SIGN_PKCS12}" CACHE FILEPATH
    "PKCS#12 file of the signing certificate; empty: the build's development certificate")
set(PALOMIR_SIGN_PASSWORD_FILE "$ENV{PALOMIR_SIGN_PASSWORD_FILE}" CACHE FILEPATH
    "File holding the PKCS#12 password, one line")
set(PALOMIR_TIMESTAMP_URL "$ENV{PALOMIR_TIMESTAMP_URL}" CACHE STRING
    "RFC 3161 time-stamping service for every signature; empty: none")

set(PALOMIR_SIGN_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/sign.sh)
# Where the development identity lives; tests trust its root. The 64-bit tree
# is handed its main tree's, so that both libraries carry one signer.
if(NOT PALOMIR_DEV_SIGNING_DIR)
  set(PALOMIR_DEV_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing)
endif()

if(PALOMIR_SIGN_PKCS12)
  set(PALOMIR_SIGN_DEVELOPMENT OFF)
  set(sign_p12 ${PALOMIR_SIGN_PKCS12})
  set(sign_password ${PALOMIR_SIGN_PASSWORD_FILE})
  if(NOT IS_ABSOLUTE "${sign_p12}" OR NOT IS_ABSOLUTE "${sign_password}" OR
     NOT EXISTS "${sign_p12}" OR NOT EXISTS "${sign_password}")
    message(FATAL_ERROR "PALOMIR_SIGN_PKCS12 and PALOMIR_SIGN_PASSWORD_FILE must name existing files by full paths")
  endif()
  set(tsa_certs "")
  set(tsa_key "")
else()
  set(PALOMIR_SIGN_DEVELOPMENT ON)
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/make-signing-certificate.sh ${PALOMIR_DEV_SIGNING_DIR}
    RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "Could not make the development signing certificate")
  endif()
  set(sign_p12 ${PALOMIR_DEV_SIGNING_DIR}/signing.p12)
  set(sign_password ${PALOMIR_DEV_SIGNING_DIR}/signing.password)
  set(tsa_certs ${PALOMIR_DEV_SIGNING_DIR}/timestamping.pem)
  set(tsa_key ${PALOMIR_DEV_SIGNING_DIR}/timestamping.key)
endif()
if(PALOMIR_TIMESTAMP_URL)
  set(tsa_certs "")
  set(tsa_key "")
endif()

# What a signed file depends on: it is signed again when either changes.
set(PALOMIR_SIGN_DEPENDS ${PALOMIR_SIGN_SCRIPT} ${sign_p12})

# Runs a command with the signing configuration in its environment: sign.sh,
# or a tool that calls it (makensis). Every variable is set, empty when unused,
# so that nothing left in the caller's environment changes what signs.
set(PALOMIR_SIGN_ENV
    ${CMAKE_COMMAND} -E env
    PALOMIR_SIGN_PKCS12=${sign_p12}
    PALOMIR_SIGN_PASSWORD_FILE=${sign_password}
    PALOMIR_TIMESTAMP_URL=${PALOMIR_TIMESTAMP_URL}
    PALOMIR_TIMESTAMP_TSA_CERTS=${tsa_certs}
    PALOMIR_TIMESTAMP_TSA_KEY=${tsa_key})

# palomir_sign_file(IN OUT): OUT is IN, signed.
function(palomir_sign_file in out)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${PALOMIR_SIGN_ENV} ${PALOMIR_SIGN_SCRIPT} ${in} ${out}
    DEPENDS ${in} ${PALOMIR_SIGN_DEPENDS}
    COMMENT "Signing ${out}"
    VERBATIM)
endfunction()
