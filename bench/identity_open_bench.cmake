zv_executable(identity_open_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/identity_open_bench.cpp
              LINK zv_datastore Qt6::Core)
add_dependencies(identity_open_bench zv_identity_template zv_resources)
