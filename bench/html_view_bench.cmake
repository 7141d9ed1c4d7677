# html_view_bench FILE...: shows each HTML mail body in the browser-control
# viewer offscreen. Run by CTest on two sample bodies, so it keeps working.
zv_executable(html_view_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/html_view_bench.cpp LINK zv_mail_ui Qt6::Widgets)
if(ZV_BUILD_TESTS)
  add_test(NAME bench.html_view_bench
           COMMAND html_view_bench ${CMAKE_CURRENT_LIST_DIR}/html_view_samples/newsletter.html
                   ${CMAKE_CURRENT_LIST_DIR}/html_view_samples/reply.html)
  set_tests_properties(bench.html_view_bench PROPERTIES ENVIRONMENT "${ZV_TEST_ENV}" TIMEOUT 300 LABELS gui
                       PASS_REGULAR_EXPRESSION "documents=2 bytes=[0-9]+ seconds=[0-9.]+\npeak_mib=[0-9.]+")
endif()
