zv_executable(startup_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp
              LINK zv_datastore Qt6::Core)
add_dependencies(startup_bench zarvo zv_identity_template zv_resources)
