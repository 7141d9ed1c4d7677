# composer_bench [--contacts N] [--attachment-mib M]: the message composer
# offscreen on an identity with 20,000 contacts: opening the window,
# completion after three typed letters, saving a message with a 10 MB
# attachment. A small run is part of the tests.
zv_executable(composer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/composer_bench.cpp LINK zv_mail_ui Qt6::Widgets Qt6::Test)
add_dependencies(composer_bench zv_identity_template zv_resources)
if(ZV_BUILD_TESTS)
  add_test(NAME bench.composer_bench COMMAND composer_bench --contacts 500 --attachment-mib 1)
  set_tests_properties(bench.composer_bench PROPERTIES ENVIRONMENT "${ZV_TEST_ENV}" TIMEOUT 300 LABELS gui
                       PASS_REGULAR_EXPRESSION "open_ms=[0-9]+ complete_ms=[0-9]+ save_ms=[0-9]+\npeak_mib=[0-9.]+")
endif()
