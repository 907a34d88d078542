# Build rules shared by every binary of the project.
#
# Numeric code is IEEE double as written: SSE2 arithmetic, so that no x87
# extended precision leaks into results.
#
# Linking: every DLL and program is linked with -static. With the posix
# toolchain, -static-libgcc -static-libstdc++ alone still leaves an import of
# libwinpthread-1.dll, and a DLL that imports it fails to load (error 127) on a
# machine or Wine prefix without that file. Linked fully static, each binary
# imports only system DLLs (kernel32, msvcrt, ole32, oleaut32, user32) and the
# host DLLs, so it loads on a bare prefix and nothing from the toolchain has
# to be shipped beside it. Every binary then has its own copy of the C++
# runtime; no C++ object, exception or allocation crosses a DLL boundary, so
# the copies never meet. The C runtime (msvcrt.dll) stays shared, which keeps
# setjmp/longjmp and the FILE streams common to all modules.

set(CORVEX_COMPILE_OPTIONS -msse2 -mfpmath=sse -Wall -Wextra -Wno-unused-parameter)
set(CORVEX_LINK_OPTIONS -static -static-libgcc -static-libstdc++)

function(corvex_defaults target)
  target_compile_options(${target} PRIVATE ${CORVEX_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE ${CORVEX_LINK_OPTIONS})
endfunction()

# corvex_add_dll(name DEF file SOURCES ... [LIBS ...] [OUTPUT name])
# A DLL with undecorated C exports taken from its .def file; no "lib" prefix
# is added, so libka gives libka.dll and the import library libka.dll.a.
function(corvex_add_dll name)
  cmake_parse_arguments(A "" "DEF;OUTPUT" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES} ${A_DEF})
  set_target_properties(${name} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  if(A_OUTPUT)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  corvex_defaults(${name})
endfunction()

# corvex_install(feature target ...)
# Installs the programs and DLLs into the top of dist/ as part of an
# installer feature (an install component: Runtime, HostStandIns, Samples
# or DevKit), and records them, so that the target "dist" builds exactly
# what the installation needs (the main job builds no test program).
function(corvex_install feature)
  install(TARGETS ${ARGN} RUNTIME DESTINATION . COMPONENT ${feature})
  set_property(GLOBAL APPEND PROPERTY CORVEX_DIST_TARGETS ${ARGN})
endfunction()

# corvex_version_info(target "description")
# A VERSIONINFO resource for a binary we ship: the product's version (one
# number, set in project()), its name and company, the file's description
# and original name. Stored for English (United States), as every resource
# of the project. The launchers carry none: their resources are fixed.
set(CORVEX_PRODUCT "Corvex Runtime")
set(CORVEX_COMPANY "Corvex")
function(corvex_version_info target description)
  get_target_property(type ${target} TYPE)
  get_target_property(output ${target} OUTPUT_NAME)
  if(NOT output)
    set(output ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(CORVEX_FILE_TYPE VFT_APP)
    set(CORVEX_ORIGINAL_FILENAME ${output}.exe)
  else()
    set(CORVEX_FILE_TYPE VFT_DLL)
    set(CORVEX_ORIGINAL_FILENAME ${output}.dll)
  endif()
  set(CORVEX_INTERNAL_NAME ${output})
  set(CORVEX_FILE_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(GLOBAL APPEND PROPERTY CORVEX_VERSIONED_TARGETS ${target})
endfunction()

function(corvex_add_exe name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  corvex_defaults(${name})
endfunction()

set(CORVEX_TEST_ENV
  "WINEPREFIX=${CORVEX_WINEPREFIX}"
  "WINEARCH=${CORVEX_WINEARCH}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "GTEST_COLOR=no")

# corvex_add_gtest(name SOURCES ... [LIBS ...])
# One GoogleTest program, registered as one CTest test: each start of Wine
# costs seconds, so cases are grouped per program, not per test.
function(corvex_add_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  corvex_add_exe(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS} gtest gtest_main hosttest)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${CORVEX_TEST_ENV}" TIMEOUT ${A_TIMEOUT})
endfunction()

# corvex_private_prefix(fixture TESTS test ...)
# Tests that register or unregister anything run in a Wine prefix of their
# own, made when the first of them starts and removed after the last, so
# that they never change what a user set up in the project prefix. The
# tests named share that prefix and never run side by side.
function(corvex_private_prefix fixture)
  cmake_parse_arguments(A "" "" "TESTS" ${ARGN})
  set(prefix "${CMAKE_BINARY_DIR}/wineprefix-${fixture}")
  set(script "${PROJECT_SOURCE_DIR}/tests/support/wine_prefix.sh")
  add_test(NAME ${fixture}_prefix_make COMMAND bash ${script} create ${prefix} ${CORVEX_WINEARCH})
  add_test(NAME ${fixture}_prefix_remove COMMAND bash ${script} remove ${prefix})
  set_tests_properties(${fixture}_prefix_make PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 600 COST 500)
  set_tests_properties(${fixture}_prefix_remove PROPERTIES FIXTURES_CLEANUP ${fixture})
  set(environment ${CORVEX_TEST_ENV})
  list(FILTER environment EXCLUDE REGEX "^WINEPREFIX=")
  list(APPEND environment "WINEPREFIX=${prefix}")
  set_tests_properties(${A_TESTS} PROPERTIES
    ENVIRONMENT "${environment}" FIXTURES_REQUIRED ${fixture} RESOURCE_LOCK ${fixture})
endfunction()
