# The one executable digest this build admits.
#   -DEXPECTED_DIGEST=<64 lowercase hex>   admit that digest
#   (unset)                                 admit the bundled demo program: its SHA-256
#                                           is computed after it is built (Windows builds);
#                                           native builds, which launch nothing, use the
#                                           digest of the empty input.
set(EXPECTED_DIGEST "" CACHE STRING "SHA-256 (64 lowercase hex characters) of the one executable the helper may launch; empty: the bundled demo program")

if(NOT EXPECTED_DIGEST STREQUAL "")
  string(LENGTH "${EXPECTED_DIGEST}" _digest_length)
  if(NOT _digest_length EQUAL 64 OR NOT EXPECTED_DIGEST MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR
      "EXPECTED_DIGEST must be exactly 64 characters of 0-9a-f (lowercase), "
      "got '${EXPECTED_DIGEST}' (${_digest_length} characters)")
  endif()
endif()

set(ZORVENT_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(ZORVENT_DIGEST_FILE "${ZORVENT_GENERATED_DIR}/expected_digest.inc")
set(ZORVENT_DIGEST_FROM_DEMO OFF)
if(NOT EXPECTED_DIGEST STREQUAL "")
  file(CONFIGURE OUTPUT "${ZORVENT_DIGEST_FILE}" CONTENT "\"${EXPECTED_DIGEST}\"\n")
elseif(WIN32)
  set(ZORVENT_DIGEST_FROM_DEMO ON)
else()
  file(CONFIGURE OUTPUT "${ZORVENT_DIGEST_FILE}"
       CONTENT "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"\n")
endif()
