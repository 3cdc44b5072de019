// zel-top: a live view of the flows of an analyzer statistics database, one line per flow.
#include "top/top_run.h"

int main(int argc, char** argv) { return zel::top::top_main(argc, argv); }
