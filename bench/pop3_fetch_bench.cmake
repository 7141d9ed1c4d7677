zv_executable(pop3_fetch_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pop3_fetch_bench.cpp
              LINK zv_mail_core Qt6::Core Qt6::Network)
