# Small helpers shared by every folder.

# kv_test(NAME SOURCES... LIBS libs...) — a GoogleTest executable registered with ctest.
# Tests run with the offscreen Qt platform, SDL's dummy audio, the C locale and a mount table
# that does not exist (so the viewer finds no drive of this machine), from the bin folder.
find_package(GTest REQUIRED)
include(GoogleTest)
# Scratch files of the tests stay inside their build folder, so builds run side by side (a
# sanitizer build beside the plain one) never share them.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/tmp)
# kv_offscreen_screens(OUT_VAR FILE_NAME WxH+X+Y...) — the QT_QPA_PLATFORM value of an offscreen
# platform with these screens, the first the primary (the platform orders its screens by name),
# for tests that place windows on screens of a given size.
function(kv_offscreen_screens out file)
  set(screens "")
  set(n 0)
  foreach(screen ${ARGN})
    string(REGEX MATCH "^([0-9]+)x([0-9]+)\\+([0-9]+)\\+([0-9]+)$" ok "${screen}")
    if(NOT ok)
      message(FATAL_ERROR "kv_offscreen_screens: '${screen}' is not WxH+X+Y")
    endif()
    math(EXPR n "${n} + 1")
    if(screens)
      string(APPEND screens ",\n")
    endif()
    string(APPEND screens "    {\"name\": \"${n}\", \"x\": ${CMAKE_MATCH_3}, \"y\": ${CMAKE_MATCH_4}, \"width\": ${CMAKE_MATCH_1}, \"height\": ${CMAKE_MATCH_2}}")
  endforeach()
  set(path ${CMAKE_CURRENT_BINARY_DIR}/${file})
  file(WRITE ${path} "{\n  \"synchronousWindowSystemEvents\": true,\n  \"windowFrameMargins\": false,\n  \"screens\": [\n${screens}\n  ]\n}\n")
  set(${out} "QT_QPA_PLATFORM=offscreen:configfile=${path}" PARENT_SCOPE)
endfunction()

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
