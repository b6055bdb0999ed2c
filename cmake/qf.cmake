# Helpers shared by every folder's CMakeLists.txt.
include(GoogleTest)

# qf_library(NAME SOURCES ... [DEPS ...]): one static library per folder, named qf_<NAME>.
function(qf_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(qf_${name} STATIC ${ARG_SOURCES})
  target_include_directories(qf_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qf_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(qf_${name} PRIVATE ${QF_WARNINGS})
endfunction()

# qf_test(NAME SOURCES ... [DEPS ...]): one GoogleTest binary, registered with CTest.
function(qf_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${QF_WARNINGS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "QF_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# Folders that several people add files to pick their sources up by pattern, so adding a file
# never means editing a shared list. Libraries that do not exist (yet) are skipped.
function(qf_existing_targets out)
  set(found)
  foreach(t IN LISTS ARGN)
    if(TARGET ${t})
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
