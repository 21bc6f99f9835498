# One module per source folder: a static library of the folder's *.cpp files and one
# GoogleTest program per tests/*_test.cpp file. Files ending in _windows.cpp are left
# out of this (Linux) build; files ending in _linux.cpp are Linux-only.

function(qv_warnings_target name)
  add_library(${name} INTERFACE)
  target_compile_options(${name} INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(QV_WERROR)
    target_compile_options(${name} INTERFACE -Werror)
  endif()
endfunction()

# qv_test_support(<name> SOURCES <files>... DEPS <targets>...): test helpers as an object
# library, so that every test program links the same objects instead of compiling them anew
# (all of them, including any that only register themselves, as a static library would not).
function(qv_test_support name)
  cmake_parse_arguments(S "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${S_SOURCES})
  target_link_libraries(${name} PUBLIC ${S_DEPS} PRIVATE qv_warnings)
  target_compile_definitions(${name} PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             QV_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# qv_module(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [NO_APP])
function(qv_module name)
  cmake_parse_arguments(M "NO_APP" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE qv_warnings)
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  if(NOT M_NO_APP)
    set(QV_APP_MODULES ${QV_APP_MODULES} ${name} CACHE INTERNAL "")
  endif()

  if(QV_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
    list(FILTER tests EXCLUDE REGEX "_windows_test\\.cpp$")
    file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp")
    if(tests)
      add_custom_target(${name}_tests)
    endif()
    # The helpers are compiled once for all of the module's test programs.
    if(helpers)
      qv_test_support(${name}_test_support SOURCES ${helpers}
                      DEPS ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock)
    endif()
    foreach(test ${tests})
      get_filename_component(stem "${test}" NAME_WE)
      set(exe ${name}_${stem})
      add_executable(${exe} ${test})
      if(helpers)
        target_link_libraries(${exe} PRIVATE ${name}_test_support)
      endif()
      target_link_libraries(${exe} PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main qv_warnings)
      target_compile_definitions(${exe} PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               QV_BINARY_DIR="${PROJECT_BINARY_DIR}")
      add_dependencies(${name}_tests ${exe})
      qv_isolated_test(${exe})
      gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           PROPERTIES LABELS ${name})
    endforeach()
  endif()
endfunction()

# Every test process runs through scripts/test-sandbox: a network namespace of its own with
# only loopback, and HOME, XDG folders and TMPDIR of its own. Set before gtest_discover_tests,
# which reads the property for both the listing and the runs.
set(QV_TEST_SANDBOX "${PROJECT_SOURCE_DIR}/scripts/test-sandbox" CACHE INTERNAL "")
set(QV_TEST_DISPLAY "${PROJECT_SOURCE_DIR}/scripts/test-display" CACHE INTERNAL "")
function(qv_isolated_test target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${QV_TEST_SANDBOX}")
endfunction()
# The same, on an X display and a session bus of its own (scripts/test-display).
function(qv_display_test target)
  cmake_parse_arguments(D "" "SIZE" "" ${ARGN})
  if(NOT D_SIZE)
    set(D_SIZE 1280x800)
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
                        "${QV_TEST_SANDBOX};${QV_TEST_DISPLAY};--size;${D_SIZE}")
endfunction()

include(GoogleTest)
