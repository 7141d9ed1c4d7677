# mime_parse_bench FILE...: parses messages into the message model and decodes
# every leaf part; with GMime 3 present it can do the same through GMime
# (--gmime) for a side-by-side figure.
zv_executable(mime_parse_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mime_parse_bench.cpp LINK zv_mail_core)
pkg_check_modules(GMIME QUIET IMPORTED_TARGET gmime-3.0)
if(GMIME_FOUND)
  target_compile_definitions(mime_parse_bench PRIVATE ZV_HAVE_GMIME=1)
  target_link_libraries(mime_parse_bench PRIVATE PkgConfig::GMIME)
endif()
