# summary_bench: the summary page offscreen on an identity with 100,000
# messages, 5,000 appointments, 2,000 tasks, 1,000 anniversaries and 10
# cached feeds.
zv_executable(summary_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/summary_bench.cpp
              LINK zv_infocentre_ui zv_datastore Qt6::Widgets)
add_dependencies(summary_bench zv_identity_template zv_resources)
# `make test` runs it once (its figures are read, never asserted).
if(ZV_BUILD_TESTS)
  add_test(NAME bench.summary_bench COMMAND summary_bench)
  set_tests_properties(bench.summary_bench PROPERTIES ENVIRONMENT "${ZV_TEST_ENV}" LABELS "bench;gui" TIMEOUT 600
                       PASS_REGULAR_EXPRESSION "show_page ms=[0-9.]+\npeak_mib=[0-9.]+")
endif()
