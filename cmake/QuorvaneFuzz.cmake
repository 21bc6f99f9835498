# libFuzzer builds. Included by the top-level CMakeLists.txt when QV_FUZZ is on, before any
# module: every target of the tree is then compiled with AddressSanitizer, UndefinedBehavior-
# Sanitizer and the fuzzer's coverage instrumentation, and qv_fuzz_target() links the
# fuzzer's driver into one program per target. fuzz/run.sh configures such a build.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QV_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++-14)")
endif()

# Any undefined behaviour stops the run, so the fuzzer keeps the input as a crash.
set(QV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -fno-sanitize=function)
add_compile_options(${QV_SANITIZE_FLAGS} -fsanitize=fuzzer-no-link)
add_link_options(-fsanitize=address,undefined)

# qv_fuzz_target(<name> SOURCES <files>... [DEPS <targets>...])
# Makes the program fuzz_<name>, which fuzz/run.sh <name> builds and runs.
function(qv_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT F_SOURCES)
    message(FATAL_ERROR "qv_fuzz_target(${name}) needs SOURCES")
  endif()
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS} qv_warnings)
  target_include_directories(fuzz_${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(fuzz_${name} PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
