# Installed files belong to the program's package unless they say otherwise (see TrelmPackaging).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)
# Libraries go into the multiarch folder (lib/x86_64-linux-gnu) whatever the prefix, where Debian
# looks for them; GNUInstallDirs picks it only for the prefix /usr, which a package build rarely has.
if(CMAKE_LIBRARY_ARCHITECTURE AND (NOT DEFINED CMAKE_INSTALL_LIBDIR OR CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries" FORCE)
endif()

# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra)
if(TRELM_WERROR)
  add_compile_options(-Werror)
endif()
if(TRELM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TRELM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TRELM_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  # Every object is instrumented for the fuzzer's coverage; only the fuzz targets link its main.
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TRELM_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# trelm_include_root(TARGET FOLDER)
# The target's one include root: a folder in the build tree that holds only FOLDER (a link to the
# source folder), so users write #include "FOLDER/x.h" and reach no other folder of the tree
# through this target. Others get the root by linking the target.
function(trelm_include_root target folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(IS_SYMLINK ${root}/${folder})
    file(REMOVE ${root}/${folder})
  endif()
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()

# trelm_add_gtest(NAME SOURCES src... LIBS lib... [LABELS l...] [TIMEOUT s])
# One GoogleTest executable; every test case becomes a CTest test.
function(trelm_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;LAUNCHER" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Every test process runs with CAN, sysfs and serial folders of its own (see the source); the
  # file is compiled once for all test programs.
  if(NOT TARGET trelm_test_isolation)
    add_library(trelm_test_isolation OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/trelm_test_isolation.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} trelm_test_isolation GTest::gmock GTest::gtest_main
                        Threads::Threads)
  # A command that runs the test program (and its listing), such as xvfb-run.
  if(ARG_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  # Test programs are gathered by kind for the targets that build only what a run needs
  # (tests/CMakeLists.txt): the widget unit tests (label gui without e2e), every program but the
  # GUI end-to-end ones, and the programs of each label.
  if("gui" IN_LIST ARG_LABELS AND NOT "e2e" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY TRELM_GUI_UNIT_TESTS ${name})
  endif()
  if(NOT ("gui" IN_LIST ARG_LABELS AND "e2e" IN_LIST ARG_LABELS))
    set_property(GLOBAL APPEND PROPERTY TRELM_SANITIZER_TESTS ${name})
  endif()
  foreach(label IN LISTS ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY TRELM_TEST_LABELS ${label})
    set_property(GLOBAL APPEND PROPERTY TRELM_LABEL_TESTS_${label} ${name})
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_LIST ${name}_TESTS PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # The discovery flattens list values, so several labels or variables are set by a script
  # that runs after it.
  set(extra "")
  if(ARG_LABELS)
    string(APPEND extra "set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${ARG_LABELS}]==])\n")
  endif()
  if(ARG_ENV)
    string(APPEND extra "set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${ARG_ENV}]==])\n")
  endif()
  if(extra)
    set(propsfile ${CMAKE_CURRENT_BINARY_DIR}/${name}_props.cmake)
    file(WRITE ${propsfile} "${extra}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${propsfile})
  endif()
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt, in name order.
function(trelm_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
