# The fuzz targets and the project libraries each one drives (linked as instrumented copies).
zel_fuzz_target(discovery ixu_discovery_engine)
zel_fuzz_target(flowconf zelcfg)
