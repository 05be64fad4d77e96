# Makes the update fixture's signing key pair in DIR (key.pub, key.sec: a
# throwaway pair without a password, made anew by every build that runs
# this, never committed) and DIR/update_fixture_key.h, which holds the
# Base64 text of key.pub as the program embeds an update key.
#
#   cmake -DMINISIGN=PATH -DDIR=FOLDER -P make_key.cmake
file(MAKE_DIRECTORY ${DIR})
file(REMOVE ${DIR}/key.pub ${DIR}/key.sec)
execute_process(
  COMMAND ${MINISIGN} -G -W -p ${DIR}/key.pub -s ${DIR}/key.sec
  INPUT_FILE /dev/null
  OUTPUT_QUIET
  ERROR_VARIABLE error
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "minisign could not make the update fixture's key: ${error}")
endif()
execute_process(
  COMMAND base64 -w0 ${DIR}/key.pub
  OUTPUT_VARIABLE public_key
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "base64 could not encode ${DIR}/key.pub")
endif()
file(WRITE ${DIR}/update_fixture_key.h.new
  "#pragma once\n"
  "// Made at build time by make_key.cmake: Base64 of a throwaway public key.\n"
  "#define VELORIN_UPDATE_FIXTURE_PUBKEY \"${public_key}\"\n")
file(RENAME ${DIR}/update_fixture_key.h.new ${DIR}/update_fixture_key.h)
