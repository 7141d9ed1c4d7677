zv_executable(calendar_series_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_series_bench.cpp
              LINK zv_calendar zv_datastore Qt6::Core)
add_dependencies(calendar_series_bench zv_identity_template zv_resources)
# `make test` runs it once (its figures are read, never asserted).
if(ZV_BUILD_TESTS)
  add_test(NAME bench.calendar_series_bench COMMAND calendar_series_bench)
  set_tests_properties(bench.calendar_series_bench PROPERTIES ENVIRONMENT "${ZV_TEST_ENV}" LABELS bench TIMEOUT 600)
endif()
