# pagelin_area(NAME DEPS...): one static library per app/<area>/ built from its sources, with its
# tests (tests/*.cpp) as one GoogleTest executable registered with ctest. SLOW names tests (a gtest filter)
# that run as entries of their own, started first (COST), so ctest runs them beside the rest instead of after it;
# they are split in three shards, so no one entry holds a core long after the rest have finished.
# SKIPPABLE lists gtest filters of tests that skip themselves without a tool, a fixture or rights: each runs as
# an entry of its own that ctest reports as skipped, never passed, when it skipped (one condition per filter,
# so an entry that ran its tests is reported as it ran). CHILDREN lists tests that only run inside another
# test's child process; no entry runs them on their own.
set(PAGELIN_PCH ${CMAKE_SOURCE_DIR}/app/core/pch.hpp)
set(PAGELIN_SKIP_CODE ${CMAKE_SOURCE_DIR}/cmake/skip_code.sh)

# In the sanitizer build, sources built on Boost.Beast's coroutines take minutes each to optimise (one took six of
# the whole build's forty on two cores); unoptimised they take half that and keep every sanitizer check.
function(pagelin_unoptimised_beast)
  if(NOT PAGELIN_SANITIZE)
    return()
  endif()
  foreach(src ${ARGN})
    file(STRINGS ${src} beast REGEX "#include (<boost/beast/|\"net/(websocket_client|http_upgrade)\\.hpp\")")
    if(beast)
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS -O0)
    endif()
  endforeach()
endfunction()

function(pagelin_area name)
  cmake_parse_arguments(A "" "SLOW" "DEPS;PKG;TEST_DEPS;SKIPPABLE;CHILDREN" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(pagelin_${name} STATIC ${srcs})
  pagelin_unoptimised_beast(${srcs})
  target_include_directories(pagelin_${name} PUBLIC ${CMAKE_SOURCE_DIR}/app)
  target_link_libraries(pagelin_${name} PUBLIC ${A_DEPS})
  target_precompile_headers(pagelin_${name} PRIVATE ${PAGELIN_PCH})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(PAGELIN_TESTS AND tests)
    add_executable(pagelin_${name}_tests ${tests})
    pagelin_unoptimised_beast(${tests})
    target_link_libraries(pagelin_${name}_tests PRIVATE pagelin_${name} ${A_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_precompile_headers(pagelin_${name}_tests PRIVATE ${PAGELIN_PCH})
    target_compile_definitions(pagelin_${name}_tests PRIVATE
      PAGELIN_SHARED_FIXTURES="${CMAKE_SOURCE_DIR}/../shared/fixtures"
      PAGELIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set(apart ${A_CHILDREN})
    foreach(filter ${A_SKIPPABLE})
      list(APPEND apart ${filter})
      string(REGEX REPLACE "\\.\\*$" "" entry "${filter}")
      string(REGEX REPLACE "[^A-Za-z0-9_]+" "_" entry "${entry}")
      add_test(NAME ${name}_${entry} COMMAND ${PAGELIN_SKIP_CODE} $<TARGET_FILE:pagelin_${name}_tests>
        --gtest_filter=${filter})
      set_tests_properties(${name}_${entry} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
    endforeach()
    if(A_SLOW)
      list(APPEND apart ${A_SLOW})
      foreach(shard RANGE 2)
        add_test(NAME ${name}_slow_${shard} COMMAND pagelin_${name}_tests --gtest_brief=1 --gtest_filter=${A_SLOW})
        set_tests_properties(${name}_slow_${shard} PROPERTIES TIMEOUT 1500 COST 500
          ENVIRONMENT "GTEST_TOTAL_SHARDS=3;GTEST_SHARD_INDEX=${shard}")
      endforeach()
    endif()
    if(apart)
      list(JOIN apart ":" apart)
      add_test(NAME ${name} COMMAND pagelin_${name}_tests --gtest_brief=1 --gtest_filter=-${apart})
    else()
      add_test(NAME ${name} COMMAND pagelin_${name}_tests --gtest_brief=1)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()
