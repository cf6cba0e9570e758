# Small helpers shared by every folder.

# kv_test(NAME SOURCES... LIBS libs...) — a GoogleTest executable registered with ctest.
# Tests run with the offscreen Qt platform, SDL's dummy audio, the C locale and a mount table
# that does not exist (so the viewer finds no drive of this machine), from the bin folder.
find_package(GTest REQUIRED)
include(GoogleTest)
# Scratch files of the tests stay inside their build folder, so builds run side by side (a
# sanitizer build beside the plain one) never share them.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/tmp)
function(kv_test name)
  cmake_parse_arguments(KT "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main)
  # The emulator wrapper gives discovery and every run the same environment
  # (a list-valued ENVIRONMENT property does not survive gtest_discover_tests).
  set(kt_env env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy LC_ALL=C.UTF-8 KV_BIN_DIR=${KV_BIN_DIR}
      KV_FIXTURE_DIR=${CMAKE_BINARY_DIR}/fixtures TEST_TMPDIR=${CMAKE_BINARY_DIR}/tests/tmp
      ASAN_OPTIONS=${KV_ASAN_OPTIONS} XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/xdg-config
      KV_MOUNT_TABLE=${CMAKE_BINARY_DIR}/tests/no-mount-table ${KT_ENV})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin
    CROSSCOMPILING_EMULATOR "${kt_env}")
  # Each test is labelled with its program's name, so a run can pick programs (ctest -L).
  # TIMEOUT (seconds) bounds each test of the program where a hang outside our code is known.
  set(kt_props LABELS ${name})
  if(KT_TIMEOUT)
    list(APPEND kt_props TIMEOUT ${KT_TIMEOUT})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ${kt_props}
    DISCOVERY_TIMEOUT 60)
endfunction()
