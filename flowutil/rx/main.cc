// zel-rx: edits and shows the receiver flows of the analyzer daemon and tells it to reload.
#include "flowutil/run.h"
#include "flowutil/rx/rx_family.h"

int main(int argc, char** argv) { return zel::flowutil::run_utility<zel::flowutil::rx_family>(argc, argv); }
