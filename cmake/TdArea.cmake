# td_area(NAME [LINKS lib...]): a static library td_NAME from every .cpp of the
# folder except main.cpp. The folder itself is the include root of the project.
function(td_area name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" OR APPLE)
    file(GLOB os_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
  elseif(WIN32)
    file(GLOB os_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp)
  endif()
  list(APPEND sources ${os_sources})
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(td_${name} STATIC ${sources})
  target_include_directories(td_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(td_${name} PUBLIC ${ARG_LINKS})
endfunction()

# td_test_area(NAME [LINKS lib...] [LOCK resource]): one GoogleTest program
# test_NAME from every .cpp of tests/NAME, registered with CTest. With LOCK,
# its tests never run at the same time as each other (they share something
# process-wide, such as the names of the processes they start).
function(td_test_area name)
  cmake_parse_arguments(ARG "" "LOCK" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(TARGET td_testsupport)
    target_link_libraries(test_${name} PRIVATE td_testsupport)
  endif()
  target_compile_definitions(test_${name} PRIVATE
    TD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TD_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TD_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(ARG_LOCK)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
                         PROPERTIES TIMEOUT 600 RESOURCE_LOCK ${ARG_LOCK})
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 600)
  endif()
endfunction()
