# Helpers shared by every folder's CMakeLists.txt.

function(vm_add_subdirectories parent)
  set(base ${CMAKE_SOURCE_DIR}/${parent})
  if(NOT IS_DIRECTORY ${base})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${base} ${base}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${base}/${child}/CMakeLists.txt)
      add_subdirectory(${base}/${child} ${CMAKE_BINARY_DIR}/${parent}/${child})
    endif()
  endforeach()
endfunction()

# Warnings on our own code only; they are errors in the project's own builds
# (scripts/build and CI turn VM_WERROR on), not in a user's or packager's
# build, whose compiler may warn where ours does not.
function(vm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vm_library(name [SOURCES ...] [DEPS ...]): a static library of the current
# folder's *.cpp files (or the SOURCES given), with src/ as include root.
function(vm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    # a folder of headers only, so far
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vm_warnings(${name})
endfunction()

# vm_test(name LABEL label [SOURCES ...] [DEPS ...] [TIMEOUT s]): one GoogleTest
# binary of the current folder's *.cpp files; every test carries the label.
function(vm_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  vm_warnings(${name})
  # The OCR library's thread pool reads its limit when it is loaded, before
  # any code of the test runs, so the limit has to come from outside: on a
  # busy machine its spinning threads make each recognition many times slower.
  # A display test runs a whole program with its web engine (several busy
  # processes): counting it as four keeps ctest -j from starving them.
  set(procs 1)
  if(ARG_LABEL STREQUAL "display")
    set(procs 4)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT OMP_THREAD_LIMIT=1 PROCESSORS ${procs})
endfunction()

# vm_bench(name [SOURCES ...] [DEPS ...]): a Google Benchmark binary. It is
# built with everything else and registered under the label "bench", which
# the default test run leaves out; run by hand with `ctest -L bench -V`.
function(vm_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ARGS" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  vm_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 3600 ENVIRONMENT OMP_THREAD_LIMIT=1)
endfunction()
