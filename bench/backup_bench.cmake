zv_executable(backup_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_bench.cpp
              LINK zv_datastore Qt6::Core)
