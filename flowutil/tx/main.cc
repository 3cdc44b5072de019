// zel-tx: edits and shows the generator flows of the generator daemon and tells it to reload.
#include "flowutil/run.h"
#include "flowutil/tx/tx_family.h"

int main(int argc, char** argv) { return zel::flowutil::run_utility<zel::flowutil::tx_family>(argc, argv); }
