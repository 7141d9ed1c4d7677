zv_executable(grid_scroll_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_scroll_bench.cpp
              LINK zv_platform_ui_widgets zv_platform_db Qt6::Widgets)
