# calendar_view_bench: the calendar section offscreen on an identity with
# 5,000 appointments, 200 ten-year series, 2,000 tasks and 1,000 anniversaries.
zv_executable(calendar_view_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_view_bench.cpp
              LINK zv_calendar_ui zv_calendar zv_datastore Qt6::Widgets)
add_dependencies(calendar_view_bench zv_identity_template zv_resources)
