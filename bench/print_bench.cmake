# print_bench [--persons N]: printouts to PDF and the preview's first page on
# a large identity, one "OP ms=N pages=N" line per operation. A small run is
# part of the tests.
zv_executable(print_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_bench.cpp
              LINK zv_printing_ui zv_printing zv_datastore Qt6::Widgets)
add_dependencies(print_bench zv_identity_template zv_resources)
if(ZV_BUILD_TESTS)
  add_test(NAME bench.print_bench COMMAND print_bench --persons 300)
  set_tests_properties(bench.print_bench PROPERTIES ENVIRONMENT "${ZV_TEST_ENV}" LABELS "bench;gui" TIMEOUT 300
                       PASS_REGULAR_EXPRESSION "preview_first_page ms=[0-9]+ pages=[0-9]+")
endif()
