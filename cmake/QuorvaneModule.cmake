# One module per source folder: a static library of the folder's *.cpp files and one
# GoogleTest program of all its tests/*_test.cpp files. Files ending in _windows.cpp are left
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

# qv_module_tests(<module> LABEL <label> [LIBS <targets>...] [DEFINITIONS <defs>...]
#                 [ENVIRONMENT <var=value>...])
# The module's one GoogleTest program, <module>_tests, of every tests/*_test.cpp file of the
# calling folder (a new file joins it by being there). One program instead of one per file:
# each program links its own copy of the libraries it tests, and one set of objects is linked
# once. CTest still gets one entry per test case, each run on its own in scripts/test-sandbox,
# so no case sees another's process state.
function(qv_module_tests name)
  cmake_parse_arguments(T "" "LABEL" "LIBS;DEFINITIONS;ENVIRONMENT" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
  list(FILTER tests EXCLUDE REGEX "_windows_test\\.cpp$")
  if(NOT tests)
    return()
  endif()
  if(NOT T_LABEL)
    set(T_LABEL ${name})
  endif()
  set(exe ${name}_tests)
  add_executable(${exe} ${tests})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        qv_warnings)
  target_compile_definitions(${exe} PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                           QV_BINARY_DIR="${PROJECT_BINARY_DIR}" ${T_DEFINITIONS})
  qv_isolated_test(${exe})
  set(properties LABELS ${T_LABEL})
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${properties})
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
    file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp")
    # The helpers are an object library of their own: other modules' tests link them too.
    if(helpers)
      qv_test_support(${name}_test_support SOURCES ${helpers}
                      DEPS ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock)
      set(support ${name}_test_support)
    else()
      set(support "")
    endif()
    qv_module_tests(${name} LABEL ${name} LIBS ${support} ${name} ${M_TEST_DEPS})
  endif()
endfunction()

# qv_qml_module(<name> URI <uri> [DEPENDENCIES <uris>...] [SOURCES <files>...]
#               [QML_FILES <files>...] [RESOURCES <files>...] [KEEP_PATHS])
# One UI folder's QML module: a static library (unless the folder's qv_module made it) with
# its static plugin, compiled under the build's import path, both joining the application.
# Without SOURCES it takes the folder's *.cpp and *.hpp files, without QML_FILES its
# qml/*.qml; the QML files keep their bare names in the module wherever they sit, unless
# KEEP_PATHS. moc runs without the compiler's predefined macros: in GNU mode `linux` is one,
# and it breaks the DeviceType enumeration of the records the view models include. Qt's
# `emit` keyword would break the cancellation signal's emit() in the client headers, so the
# project's include root is public. The caller links the module's dependencies.
function(qv_qml_module name)
  cmake_parse_arguments(Q "KEEP_PATHS" "URI" "DEPENDENCIES;SOURCES;QML_FILES;RESOURCES" ${ARGN})
  if(NOT Q_SOURCES)
    file(GLOB Q_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
         "${CMAKE_CURRENT_SOURCE_DIR}/*.hpp")
  endif()
  if(NOT Q_QML_FILES)
    file(GLOB Q_QML_FILES CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
         "${CMAKE_CURRENT_SOURCE_DIR}/qml/*.qml")
  endif()
  if(NOT Q_KEEP_PATHS)
    foreach(file ${Q_QML_FILES})
      get_filename_component(base "${file}" NAME)
      set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${base})
    endforeach()
  endif()
  set(extra "")
  if(Q_RESOURCES)
    set(extra RESOURCES ${Q_RESOURCES})
  endif()
  string(REPLACE "." "/" path "${Q_URI}")
  if(NOT TARGET ${name})
    qt_add_library(${name} STATIC)
  endif()
  qt_add_qml_module(${name}
    URI ${Q_URI}
    VERSION 1.0
    DEPENDENCIES QtQuick ${Q_DEPENDENCIES}
    OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/${path}"
    IMPORT_PATH "${PROJECT_BINARY_DIR}/qml"
    SOURCES ${Q_SOURCES}
    QML_FILES ${Q_QML_FILES}
    ${extra})
  set_target_properties(${name} PROPERTIES AUTOMOC_COMPILER_PREDEFINES OFF)
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  set(modules ${QV_APP_MODULES})
  if(NOT name IN_LIST modules)
    list(APPEND modules ${name})
  endif()
  set(QV_APP_MODULES ${modules} ${name}plugin CACHE INTERNAL "")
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

# --- Build time -------------------------------------------------------------------------------
# qv_tune_build(): called once at the end of the top-level CMakeLists.txt, when every target
# exists. Test-only targets (all of whose sources sit in tests/ or testing/ folders) are built
# at -Og: they are compiled once per change and run for seconds, so -O2's time is not paid
# back. Precompiled headers go where a parse is repeated, in those same targets: a library or
# test program with 3 or more .cpp files gets one of its own, and test programs that would
# compile their header with exactly the same flags share one, built once by the group's first
# program and taken by the others with REUSE_FROM. A header is taken when at least half of the files parse it, outside
# any #if, so it stays small (a large one costs more to load than it saves to the heaviest
# files). The product's -O2 libraries get none: with a precompiled header g++ 12 no longer
# treats inlined standard library code as a system header's, and its false -Warray-bounds
# reports on std::string concatenation then fail the build.
set(QV_PCH_MIN_SOURCES 3)

function(qv_collect_targets out dir)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    qv_collect_targets(sub_found "${sub}")
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The target's own .cpp files as absolute paths, without those that carry flags of their own
# (their flags would not match the precompiled header's). Generated ones (Qt's compiled QML)
# include little of ours and are left without the header.
function(qv_target_cpp_sources out target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(result "")
  foreach(src ${sources})
    if(NOT src MATCHES "\\.cpp$" OR src MATCHES "^\\$<")
      continue()
    endif()
    get_source_file_property(defs "${src}" TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    get_source_file_property(opts "${src}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(skip "${src}" TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
    if(defs OR opts OR skip)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${dir}" OUTPUT_VARIABLE abs)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${abs}" generated)
    if(generated)
      set_source_files_properties("${src}" TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      continue()
    endif()
    list(APPEND result "${abs}")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The <...> headers a file includes outside any conditional block, itself or through this
# project's headers it includes (remembered per file for the whole configure run).
function(qv_file_headers out file)
  string(MAKE_C_IDENTIFIER "${file}" key)
  get_property(known GLOBAL PROPERTY QV_HEADERS_${key} SET)
  if(known)
    get_property(result GLOBAL PROPERTY QV_HEADERS_${key})
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  # Marked first, so that a cycle of includes ends.
  set_property(GLOBAL PROPERTY QV_HEADERS_${key} "")
  get_filename_component(here "${file}" DIRECTORY)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*(include|if|endif)")
  set(depth 0)
  set(result "")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*if")
      math(EXPR depth "${depth} + 1")
    elseif(line MATCHES "^[ \t]*#[ \t]*endif")
      math(EXPR depth "${depth} - 1")
    elseif(NOT depth EQUAL 0)
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      list(APPEND result "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name "${CMAKE_MATCH_1}")
      foreach(base "${here}" "${PROJECT_SOURCE_DIR}")
        if(EXISTS "${base}/${name}" AND NOT IS_DIRECTORY "${base}/${name}")
          qv_file_headers(inner "${base}/${name}")
          list(APPEND result ${inner})
          break()
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES result)
  set_property(GLOBAL PROPERTY QV_HEADERS_${key} "${result}")
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The <...> headers that at least half of `files` (and two or more) parse.
function(qv_common_headers out)
  list(LENGTH ARGN count)
  set(seen "")
  foreach(file ${ARGN})
    qv_file_headers(mine "${file}")
    list(APPEND seen ${mine})
  endforeach()
  set(result "")
  set(distinct ${seen})
  list(REMOVE_DUPLICATES distinct)
  foreach(header ${distinct})
    set(n 0)
    foreach(use ${seen})
      if(use STREQUAL header)
        math(EXPR n "${n} + 1")
      endif()
    endforeach()
    math(EXPR twice "${n} * 2")
    if(n GREATER_EQUAL 2 AND twice GREATER_EQUAL count)
      list(APPEND result "<${header}>")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Qt's compiled QML (one C++ file per QML file, each in a namespace of its own) is compiled
# in unity batches: every file parses the same large QtQml headers, which then take most of
# its time. The target's other files stay on their own (GROUP mode takes only the grouped).
set(QV_QMLCACHE_BATCH 8)
function(qv_unity_qmlcache target)
  get_target_property(sources ${target} SOURCES)
  set(n 0)
  foreach(src ${sources})
    if(src MATCHES "/\\.rcc/qmlcache/.+_qml\\.cpp$")
      math(EXPR batch "${n} / ${QV_QMLCACHE_BATCH}")
      set_source_files_properties("${src}" TARGET_DIRECTORY ${target}
                                  PROPERTIES UNITY_GROUP qmlcache_${batch})
      math(EXPR n "${n} + 1")
    endif()
  endforeach()
  if(n GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
endfunction()

function(qv_tune_build)
  qv_collect_targets(targets "${PROJECT_SOURCE_DIR}")
  set(groups "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY)$")
      continue()
    endif()
    if(type STREQUAL "STATIC_LIBRARY")
      qv_unity_qmlcache(${target})
    endif()
    # Only this project's own targets, not Qt's generated helpers.
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT "qv_warnings" IN_LIST libs)
      continue()
    endif()
    qv_target_cpp_sources(sources ${target})
    if(NOT sources)
      continue()
    endif()
    set(test_only ON)
    foreach(src ${sources})
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
      if(NOT rel MATCHES "(^|/)([a-z]+_)?(tests|testing)/")
        set(test_only OFF)
      endif()
    endforeach()
    if(test_only)
      target_compile_options(${target} PRIVATE -Og)
    endif()
    list(LENGTH sources count)
    if(type STREQUAL "EXECUTABLE" AND test_only)
      # Grouped by everything that decides whether one header fits another program.
      set(key "")
      foreach(prop SOURCE_DIR LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS
                   POSITION_INDEPENDENT_CODE)
        get_target_property(value ${target} ${prop})
        string(APPEND key "${prop}=${value};")
      endforeach()
      string(SHA1 id "${key}")
      string(SUBSTRING "${id}" 0 12 id)
      if(NOT id IN_LIST groups)
        list(APPEND groups ${id})
        set(group_${id}_first ${target})
      endif()
      list(APPEND group_${id}_targets ${target})
      list(APPEND group_${id}_sources ${sources})
    elseif(test_only AND count GREATER_EQUAL QV_PCH_MIN_SOURCES)
      qv_common_headers(headers ${sources})
      if(headers)
        target_precompile_headers(${target} PRIVATE ${headers})
      endif()
    endif()
  endforeach()

  foreach(id ${groups})
    list(LENGTH group_${id}_targets members)
    list(LENGTH group_${id}_sources count)
    # A module's test program stands alone in its group; it gets a header of its own as a
    # library does.
    if(members LESS 2 AND count LESS QV_PCH_MIN_SOURCES)
      continue()
    endif()
    qv_common_headers(headers ${group_${id}_sources})
    if(NOT headers)
      continue()
    endif()
    # The group's first program builds the header for all of them: it has their flags, and
    # its own directory too (Qt's test library defines macros from the target's directories).
    set(first ${group_${id}_first})
    target_precompile_headers(${first} PRIVATE ${headers})
    foreach(target ${group_${id}_targets})
      if(NOT target STREQUAL first)
        target_precompile_headers(${target} REUSE_FROM ${first})
      endif()
    endforeach()
  endforeach()
endfunction()
