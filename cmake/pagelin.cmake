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

# The targets of a directory and of every directory below it.
function(pagelin_targets_below out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    pagelin_targets_below(more ${sub})
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The product's static libraries a target links, directly or through others (test helpers included).
function(pagelin_product_libraries out target)
  set(found "")
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(libs ${t} LINK_LIBRARIES)
    foreach(lib IN LISTS libs)
      if(NOT TARGET ${lib} OR NOT lib MATCHES "^pagelin_" OR lib IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${lib})
      get_target_property(type ${lib} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND todo ${lib})
        if(NOT lib MATCHES "_testing$")
          list(APPEND found ${lib})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# In the sanitizer build the tests' own code (every pagelin_*_tests executable and pagelin_*_testing library)
# is compiled without the sanitizers' instrumentation: they are there to catch the product's faults, and
# instrumenting the tests' code (GoogleTest's and the JSON library's templates above all) took a third of the
# build. The executables still link the sanitizers' runtimes, so every allocation and libc call is checked.
# Inline functions and templates that product and test code both use are compiled into both; the linker keeps
# the copy it meets first, so the product's libraries come first, whole, and every copy the product calls is
# an instrumented one.
function(pagelin_uninstrumented_test_code)
  if(NOT PAGELIN_SANITIZE OR NOT PAGELIN_TESTS)
    return()
  endif()
  pagelin_targets_below(targets ${CMAKE_SOURCE_DIR})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^pagelin_.*_testing$" AND type STREQUAL "STATIC_LIBRARY")
      target_compile_options(${t} PRIVATE -fno-sanitize=all)
    elseif(t MATCHES "^pagelin_.*_tests$" AND type STREQUAL "EXECUTABLE")
      target_compile_options(${t} PRIVATE -fno-sanitize=all)
      pagelin_product_libraries(libs ${t})
      list(TRANSFORM libs REPLACE "^(.+)$" "$<TARGET_FILE:\\1>")
      list(JOIN libs " " libs)
      target_link_options(${t} PRIVATE "SHELL:-Wl,--whole-archive ${libs} -Wl,--no-whole-archive")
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

include(${CMAKE_CURRENT_LIST_DIR}/soname.cmake)

# pagelin_module(NAME SOURCES... LIBS...): a module of the program's own, lib<NAME>.so beside the executables,
# that the code using it opens at first use (own_module_path, bound_table) through the plain C entry points it
# exports, so that a heavy library it links is loaded only by a process that needs it. USERS are the targets
# that open it: anything linking one of them gets the module built.
function(pagelin_module name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;USERS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/app)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  # Only the C entry points are exported; the library's own symbols stay inside.
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} PREFIX "lib"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  foreach(user ${A_USERS})
    add_dependencies(${user} ${name})
    # LeakSanitizer's check at exit now and then crashes walking the thread-local storage of a library
    # opened after threads started (SentencePiece and GnuTLS have some), so in the sanitizer build the
    # module's libraries load with the program; the module is still opened, and binds, as in a release.
    if(PAGELIN_SANITIZE)
      target_link_libraries(${user} PUBLIC ${A_LIBS})
    endif()
  endforeach()
endfunction()
