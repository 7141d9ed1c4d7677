zv_executable(mail_store_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mail_store_bench.cpp
              LINK zv_mail_core zv_datastore Qt6::Core)
