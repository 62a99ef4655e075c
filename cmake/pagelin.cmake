# pagelin_area(NAME DEPS...): one static library per app/<area>/ built from its sources, with its
# tests (tests/*.cpp) as one GoogleTest executable registered with ctest.
set(PAGELIN_PCH ${CMAKE_SOURCE_DIR}/app/core/pch.hpp)

function(pagelin_area name)
  cmake_parse_arguments(A "" "SKIPPABLE" "DEPS;PKG;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(pagelin_${name} STATIC ${srcs})
  target_include_directories(pagelin_${name} PUBLIC ${CMAKE_SOURCE_DIR}/app)
  target_link_libraries(pagelin_${name} PUBLIC ${A_DEPS})
  target_precompile_headers(pagelin_${name} PRIVATE ${PAGELIN_PCH})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(PAGELIN_TESTS AND tests)
    add_executable(pagelin_${name}_tests ${tests})
    target_link_libraries(pagelin_${name}_tests PRIVATE pagelin_${name} ${A_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_precompile_headers(pagelin_${name}_tests PRIVATE ${PAGELIN_PCH})
    target_compile_definitions(pagelin_${name}_tests PRIVATE
      PAGELIN_SHARED_FIXTURES="${CMAKE_SOURCE_DIR}/../shared/fixtures"
      PAGELIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(A_SKIPPABLE)
      # Tests that skip themselves without their fixtures or rights run as an entry of their own, which
      # ctest then reports as skipped instead of passed.
      add_test(NAME ${name} COMMAND pagelin_${name}_tests --gtest_brief=1 --gtest_filter=-${A_SKIPPABLE})
      add_test(NAME ${name}_skippable COMMAND pagelin_${name}_tests --gtest_filter=${A_SKIPPABLE})
      set_tests_properties(${name}_skippable PROPERTIES TIMEOUT 600 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    else()
      add_test(NAME ${name} COMMAND pagelin_${name}_tests --gtest_brief=1)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()
