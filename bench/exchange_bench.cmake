zv_executable(exchange_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/exchange_bench.cpp
              ${CMAKE_CURRENT_LIST_DIR}/exchange_read_bench.cpp
              LINK zv_exchange zv_mail_core zv_datastore Qt6::Core)
add_dependencies(exchange_bench zv_identity_template zv_resources)
# A small run with the tests, so that the benchmark keeps working.
add_test(NAME bench.exchange_bench_small COMMAND exchange_bench 0.02)
set_tests_properties(bench.exchange_bench_small PROPERTIES LABELS headless)
