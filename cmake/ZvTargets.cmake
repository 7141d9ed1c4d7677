# Helpers that keep every folder's CMakeLists.txt to a few lines.
#
# zv_library(<target> [LINK <libs...>])
#   One static library from the *.cpp/*.h of the calling folder (not its
#   subfolders). Include paths are rooted at the source tree.
# zv_tests(<prefix> [LINK <libs...>] [GUI])
#   One test executable from tests/*_test.cpp of the calling folder, registered
#   with CTest under "<prefix>.". GUI tests get a QApplication, the rest a
#   QCoreApplication (see testsupport/).

set(ZV_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)

function(zv_warnings target)
  target_compile_options(${target} PRIVATE ${ZV_WARNINGS})
  if(ZV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Compiles ZV_UNITY_BATCH sources a unit: the Qt, standard, gtest and gmock
# headers, parsed again for every source, were most of a clean build's time.
# Sources of one library share a unit, so their file-local names must differ.
function(zv_unity target)
  if(NOT ZV_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                             UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_BATCH})
  # GCC takes every batched source for a header, and so a fixture in an
  # anonymous namespace for one that leaks into other files.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(zv_library target)
  cmake_parse_arguments(ARG "" "" "LINK;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT sources)
    # A folder without code yet: an interface target, so dependants still link.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_LINK})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_LINK})
  zv_warnings(${target})
  zv_unity(${target})
endfunction()

set(ZV_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "TZ=Europe/Warsaw"
    "LANG=C.UTF-8"
    "LC_ALL=C.UTF-8"
    "QTWEBENGINE_DISABLE_SANDBOX=1"
    "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu"
    "ZV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "ZV_BINARY_DIR=${PROJECT_BINARY_DIR}"
    "ZV_PROGRAM_DIR=${ZV_PROGRAM_FOLDER}")

function(zv_tests prefix)
  if(NOT ZV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "." "_" exe "${prefix}_tests")
  string(REPLACE "/" "_" exe "${exe}")
  add_executable(${exe} ${sources})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  if(ARG_GUI)
    target_link_libraries(${exe} PRIVATE zv_test_main_gui)
  else()
    target_link_libraries(${exe} PRIVATE zv_test_main_core)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_LINK} GTest::gmock)
  zv_warnings(${exe})
  zv_unity(${exe})
  # Tests without a QApplication are labelled "headless": the sanitizer
  # check (scripts/check-sanitizers) builds and runs those of the libraries
  # below the sections.
  if(ARG_GUI)
    set(kind gui)
  else()
    set(kind headless)
  endif()
  gtest_discover_tests(${exe}
      TEST_PREFIX "${prefix}."
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${ZV_TEST_ENV}" TIMEOUT 300 LABELS ${kind})
  set_property(GLOBAL APPEND PROPERTY ZV_TEST_TARGETS "${exe} ${prefix} ${kind}")
endfunction()

# zv_executable(<target> [LINK ...]) for benchmarks and helper programs.
function(zv_executable target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  zv_warnings(${target})
  zv_unity(${target})
endfunction()

# Adds each listed folder, and each immediate subfolder of the calling folder
# when called without arguments, that has a CMakeLists.txt.
function(zv_add_subdirectories)
  set(dirs ${ARGN})
  if(NOT dirs)
    file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    set(dirs ${children})
  endif()
  foreach(d IN LISTS dirs)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# zv_fuzz_target(<target> SOURCES <files...> LINK <libs...> [CORPUS <dir>]) for
# a libFuzzer entry point; built only with ZV_FUZZ, and part of the `zv_fuzz`
# target. CORPUS is the folder of saved cases; without it, the library's
# tests/data/fuzz (the fuzz folder's parent, or its core/ library). Saved cases
# are replayed by the library's ordinary tests, and by `make test` through
# each target (scripts/check-fuzz).
function(zv_fuzz_target target)
  if(NOT ZV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LINK" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  zv_warnings(${target})
  add_dependencies(zv_fuzz ${target})
  if(NOT ARG_CORPUS)
    get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
    foreach(candidate ${parent}/tests/data/fuzz ${parent}/core/tests/data/fuzz)
      if(IS_DIRECTORY ${candidate})
        set(ARG_CORPUS ${candidate})
        break()
      endif()
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZV_FUZZ_TARGETS "${target} ${ARG_CORPUS}")
endfunction()

# Writes <build>/fuzz_targets.txt ("target corpus" a line, with ZV_FUZZ) and
# <build>/test_targets.txt ("executable prefix gui|headless" a line) for the
# checks in scripts/; called once every folder is added.
function(zv_write_manifests)
  foreach(kind FUZZ TEST)
    get_property(entries GLOBAL PROPERTY ZV_${kind}_TARGETS)
    string(TOLOWER ${kind} name)
    list(JOIN entries "\n" text)
    file(WRITE ${CMAKE_BINARY_DIR}/${name}_targets.txt "${text}\n")
  endforeach()
endfunction()
