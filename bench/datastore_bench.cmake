zv_executable(datastore_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/datastore_bench.cpp
              LINK zv_platform_db Qt6::Core)
