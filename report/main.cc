// zel-report: an analyzer statistics database (and optionally a generator's) as one HTML page.
#include "report/report_cli.h"

int main(int argc, char** argv) { return zel::report::report_main(argc, argv); }
