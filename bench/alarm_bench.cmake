# alarm_bench: the reminder checker and the task and anniversary sections
# offscreen on an identity with 100,000 appointments and tasks, 5,000 of them
# with reminders over the coming year, and 1,000 anniversaries.
zv_executable(alarm_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/alarm_bench.cpp
              LINK zv_calendar_ui zv_calendar zv_datastore zv_services_html Qt6::Widgets)
add_dependencies(alarm_bench zv_identity_template zv_resources)
# `make test` runs it once (its figures are read, never asserted).
if(ZV_BUILD_TESTS)
  add_test(NAME bench.alarm_bench COMMAND alarm_bench)
  set_tests_properties(bench.alarm_bench PROPERTIES ENVIRONMENT "${ZV_TEST_ENV}" LABELS "bench;gui" TIMEOUT 600
                       PASS_REGULAR_EXPRESSION "check_due_1000 ms=[0-9.]+.*open_annivers_section ms=[0-9.]+"
                       FAIL_REGULAR_EXPRESSION "is not what it should be")
endif()
