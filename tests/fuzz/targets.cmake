# The fuzz targets and the project libraries each one drives (linked as instrumented copies).
zel_fuzz_target(discovery ixu_discovery_engine)
zel_fuzz_target(flowconf zelcfg)
zel_fuzz_target(analyzer zelrx_engine zel_collect_core)
zel_fuzz_target(reflector reflector_engine)
zel_fuzz_target(collector zel_collect_core)
zel_fuzz_target(settings flowutil_core)
zel_fuzz_target(collect_stream zel_collect_core)
# zel-ping's engine uses the JSON library, whose imported target this folder must find for itself.
find_package(nlohmann_json 3 REQUIRED)
zel_fuzz_target(ping ping_engine)
zel_fuzz_target(stamp reflector_engine ping_engine)
# The collector's descriptor reader is compiled into zel-collect only; the target gets its own copy.
target_sources(collect_stream_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/collector/collect_run.cc
               ${CMAKE_SOURCE_DIR}/collector/collect_cli.cc)
# The reader's file also starts the metrics endpoint, which it does not use here.
target_link_libraries(collect_stream_fuzz PRIVATE zel_collect_serve zel_collect_core_fz)
