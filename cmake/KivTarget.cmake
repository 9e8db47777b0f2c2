# One library target per subsystem folder: every .cpp of the folder is a source, the folder is the
# public include directory, and tests/*.cpp form one GoogleTest binary registered with CTest.
# Globbing keeps new units from needing edits here; CONFIGURE_DEPENDS re-globs on each build.
function(kiv_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
  if(KIV_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      # testsupport: the helpers every test shares (temporary folders, loopback servers).
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/testsupport)
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
      add_test(NAME ${name}_tests COMMAND ${name}_tests)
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

# The Qt targets share one precompiled header (Qt headers dominate their build time); ccache
# serves precompiled headers only when told to trust their time stamps.
function(kiv_qt_precompiled_header)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/ui/controls/Kiv.UI.Pch.h)
    if(CCACHE_PROGRAM)
      set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                   ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" ${CCACHE_PROGRAM})
    endif()
  endforeach()
endfunction()
