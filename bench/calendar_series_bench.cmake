zv_executable(calendar_series_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_series_bench.cpp
              LINK zv_calendar zv_datastore Qt6::Core)
add_dependencies(calendar_series_bench zv_identity_template zv_resources)
