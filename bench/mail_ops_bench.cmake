zv_executable(mail_ops_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mail_ops_bench.cpp
              LINK zv_mail_core zv_datastore Qt6::Core)
add_dependencies(mail_ops_bench zv_identity_template zv_resources)
# A small run with the tests, so that the benchmark keeps working.
add_test(NAME bench.mail_ops_bench_small COMMAND mail_ops_bench 2000)
set_tests_properties(bench.mail_ops_bench_small PROPERTIES LABELS headless)
