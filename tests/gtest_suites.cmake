# ctest entries for a GoogleTest program. A sanitizer build takes a good
# part of a second of CPU to start (and its leak check another moment to
# end), so a process per suite, let alone per case, would spend much of the
# run starting and ending processes: the quick suites share their entries,
# a few suites in listing order each ("SuiteA+SuiteB+SuiteC"), run in one
# process with --gtest_filter. A failure still names its case in the output
# that ctest --output-on-failure shows, and `ctest -R Suite` still finds the
# entry.
#
# A slow suite (one named SLOW) has an entry of its own. A suite whose
# cases each take long (each starts programs and waits on them) would hold
# one of ctest's jobs for the sum of its cases while the others stand idle
# at the end of a run: SPLIT names such suites, and each of their cases gets
# an entry of its own ("Suite.Case"), run side by side.
#
# Two halves, as gtest_discover_tests has them:
# - velorin_add_test_suites(TARGET [TIMEOUT s] [ENVIRONMENT var=value...]
#   [SLOW Suite...] [SPLIT Suite...]), called from a CMakeLists.txt, lists
#   the suites after each link of TARGET;
# - run as a script (cmake -P) it does the listing and writes the entries.
#
# The entries carry no cost: ctest records each entry's time in a run
# (Testing/Temporary/CTestCostData.txt in the build) and starts the dearest
# first from the next run on, so no measured time needs to be kept here.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed
    TIMEOUT 60)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "cannot list the tests of ${TEST_EXECUTABLE} (${listed}):\n"
                        "${listing}${listing_errors}")
  endif()

  string(REPLACE "," ";" slow "${TEST_SLOW}")
  string(REPLACE "," ";" split "${TEST_SPLIT}")

  # One entry: NAME runs the cases that FILTER matches.
  function(add_entry name filter)
    string(APPEND entries
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT}")
    if(TEST_ENVIRONMENT)
      string(APPEND entries " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]")
    endif()
    string(APPEND entries ")\n")
    set(entries "${entries}" PARENT_SCOPE)
  endfunction()

  # The quick suites gathered so far, for the entry they share.
  set(quick "")
  function(add_quick_entry)
    if(quick)
      list(JOIN quick "+" name)
      list(TRANSFORM quick APPEND ".*")
      list(JOIN quick ":" filter)
      add_entry("${name}" "${filter}")
      set(entries "${entries}" PARENT_SCOPE)
    endif()
  endfunction()

  # Suite lines start at the margin ("Suite." or "Prefix/Suite/0.  # ..."),
  # their cases are indented ("  Case" or "  Case/0  # GetParam() = ...").
  string(REPLACE "\n" ";" lines "${listing}")
  set(entries "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #.]+)\\.")
      set(suite "${CMAKE_MATCH_1}")
      if(suite IN_LIST split)
      elseif(suite IN_LIST slow)
        add_entry("${suite}" "${suite}.*")
      else()
        list(APPEND quick "${suite}")
        list(LENGTH quick gathered)
        if(gathered EQUAL TEST_SHARED_SUITES)
          add_quick_entry()
          set(quick "")
        endif()
      endif()
    elseif(suite IN_LIST split AND line MATCHES "^  ([^ #]+)")
      set(case "${suite}.${CMAKE_MATCH_1}")
      add_entry("${case}" "${case}")
    endif()
  endforeach()
  add_quick_entry()
  if(entries STREQUAL "")
    message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite")
  endif()
  file(WRITE "${CTEST_FILE}" "${entries}")
  return()
endif()

set(VELORIN_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(velorin_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "ENVIRONMENT;SLOW;SPLIT")
  string(JOIN "," slow ${arg_SLOW})
  string(JOIN "," split ${arg_SPLIT})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "CTEST_FILE=${ctest_file}"
            -D "TEST_TIMEOUT=${arg_TIMEOUT}"
            -D "TEST_ENVIRONMENT=${arg_ENVIRONMENT}"
            -D "TEST_SLOW=${slow}"
            -D "TEST_SPLIT=${split}"
            -D "TEST_SHARED_SUITES=8"
            -P "${VELORIN_GTEST_SUITES_SCRIPT}"
    BYPRODUCTS "${ctest_file}"
    VERBATIM)
  # Before the first build there is nothing to list: a placeholder entry
  # fails and says so.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
