zv_executable(mail_receive_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mail_receive_bench.cpp
              LINK zv_mail_core Qt6::Core Qt6::Network)
