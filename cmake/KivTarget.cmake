# One library target per subsystem folder: every .cpp of the folder is a source, and tests/*.cpp
# form one GoogleTest binary registered with CTest. Includes name their folder from the project
# root (the top CMakeLists sets it as the one include directory).
# Globbing keeps new units from needing edits here; CONFIGURE_DEPENDS re-globs on each build.
function(kiv_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    kiv_use_precompiled_header(${name})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
  if(KIV_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      kiv_test_home(${name}_tests)
      kiv_use_precompiled_header(${name}_tests TEST)
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
      if(KIV_SANITIZE MATCHES "address")
        add_test(NAME ${name}_tests COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-test-binary.sh $<TARGET_FILE:${name}_tests>)
      else()
        add_test(NAME ${name}_tests COMMAND ${name}_tests)
      endif()
      # Options objects save themselves when a test ends: each binary keeps them in its build folder,
      # never in the user's own configuration.
      # Qt's runtime folder too: without one it makes "runtime-<user>" in TMPDIR and leaves it there.
      file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/test-runtime)
      file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/test-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
      set_tests_properties(${name}_tests PROPERTIES ENVIRONMENT
                           "KIV_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/test-config;XDG_RUNTIME_DIR=${CMAKE_CURRENT_BINARY_DIR}/test-runtime")
    endif()
  endif()
endfunction()

# Every test binary keeps its user's folders (home, configuration, data, cache) in its build
# folder, also when started by hand (testsupport/Kiv.Test.Home.cpp). One object, compiled once.
function(kiv_test_home target)
  if(NOT TARGET kiv_test_home)
    add_library(kiv_test_home OBJECT ${PROJECT_SOURCE_DIR}/testsupport/Kiv.Test.Home.cpp)
    set_target_properties(kiv_test_home PROPERTIES UNITY_BUILD OFF)
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kiv_test_home>)
endfunction()

# The widget tests' one offscreen QApplication with the main-thread queue on its event loop
# (testsupport/Kiv.Test.QtWidgets.cpp). One object, compiled once.
function(kiv_test_qt_widgets target)
  if(NOT TARGET kiv_test_qt_widgets)
    add_library(kiv_test_qt_widgets OBJECT ${PROJECT_SOURCE_DIR}/testsupport/Kiv.Test.QtWidgets.cpp)
    target_link_libraries(kiv_test_qt_widgets PRIVATE kiv_ui_controls GTest::gtest)
    set_target_properties(kiv_test_qt_widgets PROPERTIES UNITY_BUILD OFF)
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kiv_test_qt_widgets>)
endfunction()

# Build speed: a cold build is dominated by the headers every unit parses again (the standard
# library, GoogleTest, Qt), so
# - each target compiles its sources in batches (CMAKE_UNITY_BUILD, set in the top CMakeLists; a
#   unit whose file-local names clash with another's opts out with kiv_unity_exclude), and
# - every target reuses one of a few precompiled headers: the engine's (standard and system
#   headers) or the Qt one (the engine's and Qt Widgets), each with GoogleTest for the test
#   binaries. GCC rejects a precompiled header made with other code-generation flags, so the
#   executables (-fPIE) have hosts of their own beside the libraries' (-fPIC).
set(KIV_PCH_ENGINE ${PROJECT_SOURCE_DIR}/lib/core/Kiv.Pch.h)
set(KIV_PCH_QT ${PROJECT_SOURCE_DIR}/ui/controls/Kiv.UI.Pch.h)
set(KIV_PCH_TEST ${PROJECT_SOURCE_DIR}/lib/core/tests/Kiv.Test.Pch.h)

# Files of the calling folder that compile on their own, outside the batches.
function(kiv_unity_exclude)
  foreach(file IN LISTS ARGN)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# Registers a target (a library, a program or, with TEST, a test binary) for a shared header.
function(kiv_use_precompiled_header target)
  set_property(GLOBAL APPEND PROPERTY KIV_PCH_TARGETS ${target})
  if("TEST" IN_LIST ARGN)
    set_property(TARGET ${target} PROPERTY KIV_TEST_BINARY ON)
  endif()
endfunction()

# A precompiled-header host: an object library of one empty unit whose only product is the header.
function(kiv_pch_host name pie)
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "")
  endif()
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
  if(pie)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  endif()
endfunction()

# Whether a target takes the Qt header, from what it links directly or through its libraries.
function(kiv_uses_widgets target result)
  get_property(known TARGET ${target} PROPERTY KIV_USES_WIDGETS SET)
  if(known)
    get_property(value TARGET ${target} PROPERTY KIV_USES_WIDGETS)
    set(${result} ${value} PARENT_SCOPE)
    return()
  endif()
  set(value OFF)
  get_target_property(type ${target} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links interface)
    # GCC rejects a header precompiled with Widgets' macros for a target without them; Clang takes
    # it, but rejects one precompiled without the -fPIC that any Qt module brings.
    if(link STREQUAL "Qt6::Widgets" OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND link MATCHES "^Qt6::"))
      set(value ON)
      break()
    endif()
    if(TARGET ${link} AND NOT link MATCHES "::")
      kiv_uses_widgets(${link} linked)
      if(linked)
        set(value ON)
        break()
      endif()
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY KIV_USES_WIDGETS ${value})
  set(${result} ${value} PARENT_SCOPE)
endfunction()

# Called once every target is defined: hands each its precompiled header.
function(kiv_precompiled_headers)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  kiv_pch_host(kiv_pch_engine OFF)
  kiv_pch_host(kiv_pch_engine_exe ON)
  kiv_pch_host(kiv_pch_qt OFF Qt6::Widgets)
  kiv_pch_host(kiv_pch_qt_exe ON Qt6::Widgets)
  target_precompile_headers(kiv_pch_engine PRIVATE ${KIV_PCH_ENGINE})
  target_precompile_headers(kiv_pch_engine_exe PRIVATE ${KIV_PCH_ENGINE})
  target_precompile_headers(kiv_pch_qt PRIVATE ${KIV_PCH_ENGINE} ${KIV_PCH_QT})
  target_precompile_headers(kiv_pch_qt_exe PRIVATE ${KIV_PCH_ENGINE} ${KIV_PCH_QT})
  # Without tests there is no GoogleTest to link the tests' hosts with, and nothing that needs them.
  if(KIV_BUILD_TESTS)
    kiv_pch_host(kiv_pch_engine_tests ON GTest::gtest GTest::gmock)
    kiv_pch_host(kiv_pch_qt_tests ON Qt6::Widgets GTest::gtest GTest::gmock)
    target_precompile_headers(kiv_pch_engine_tests PRIVATE ${KIV_PCH_ENGINE} ${KIV_PCH_TEST})
    target_precompile_headers(kiv_pch_qt_tests PRIVATE ${KIV_PCH_ENGINE} ${KIV_PCH_QT} ${KIV_PCH_TEST})
  endif()
  get_property(targets GLOBAL PROPERTY KIV_PCH_TARGETS)
  foreach(target IN LISTS targets)
    kiv_uses_widgets(${target} widgets)
    get_target_property(type ${target} TYPE)
    get_target_property(tests ${target} KIV_TEST_BINARY)
    if(widgets)
      set(host kiv_pch_qt)
    else()
      set(host kiv_pch_engine)
    endif()
    if(tests)
      string(APPEND host _tests)
    elseif(type STREQUAL "EXECUTABLE")
      string(APPEND host _exe)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
  endforeach()
endfunction()
