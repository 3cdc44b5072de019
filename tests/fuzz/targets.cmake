# The fuzz targets and the project libraries each one drives (linked as instrumented copies).
zel_fuzz_target(discovery ixu_discovery_engine)
zel_fuzz_target(flowconf zelcfg)
zel_fuzz_target(analyzer zelrx_engine zel_collect_core)
zel_fuzz_target(reflector reflector_engine)
zel_fuzz_target(collector zel_collect_core)
zel_fuzz_target(settings flowutil_core)
zel_fuzz_target(collect_stream zel_collect_core)
