zv_executable(mail_receive_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mail_receive_bench.cpp
              LINK zv_mail_core Qt6::Core Qt6::Network)
if(ZV_BUILD_TESTS)
  add_test(NAME mail_receive_bench
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/run-mail-receive-bench $<TARGET_FILE:mail_receive_bench> 100 20000 0)
endif()
