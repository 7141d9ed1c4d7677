# address_book_bench [--persons N]: the address book's waits on a large
# identity, one "OP ms=N" line per operation. A small run is part of the tests.
zv_executable(address_book_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/address_book_bench.cpp
              ${CMAKE_CURRENT_LIST_DIR}/address_book_bench_dialogs.cpp
              ${CMAKE_CURRENT_LIST_DIR}/address_book_bench_view.cpp
              LINK zv_contacts zv_contacts_ui zv_datastore Qt6::Widgets)
add_dependencies(address_book_bench zv_identity_template zv_resources)
if(ZV_BUILD_TESTS)
  add_test(NAME bench.address_book COMMAND address_book_bench --persons 300)
  set_tests_properties(bench.address_book PROPERTIES ENVIRONMENT "${ZV_TEST_ENV}" LABELS headless TIMEOUT 300)
endif()
