zv_executable(startup_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp
              LINK zv_datastore Qt6::Widgets)
add_dependencies(startup_bench zarvo zv_identity_template zv_resources)
if(ZV_BUILD_TESTS)
  # Runs with the tests so its figures show up in every `make test`; it
  # prints them and fails only when the program does not come up.
  add_test(NAME bench.startup COMMAND startup_bench)
  set_tests_properties(bench.startup PROPERTIES LABELS bench TIMEOUT 600)
endif()
