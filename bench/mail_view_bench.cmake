# mail_view_bench [messages]: opens the mail section offscreen on an identity
# with 100,000 messages. A small run goes with the tests so it keeps working.
zv_executable(mail_view_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mail_view_bench.cpp
              LINK zv_mail_ui zv_datastore Qt6::Widgets)
add_dependencies(mail_view_bench zv_identity_template zv_resources)
if(ZV_BUILD_TESTS)
  add_test(NAME bench.mail_view_bench_small COMMAND mail_view_bench 2000)
  set_tests_properties(bench.mail_view_bench_small PROPERTIES ENVIRONMENT "${ZV_TEST_ENV}" TIMEOUT 300 LABELS gui
                       PASS_REGULAR_EXPRESSION "next_message_avg ms=[0-9.]+\npeak_mib=[0-9.]+")
endif()
