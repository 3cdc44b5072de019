// zelgend: the test traffic generator daemon for one interface.
#include "generator/startup.h"

int main(int argc, char** argv) {
    static zel::gen::gen_daemon d;
    int rc = zel::gen::start(argc, argv, d);
    if (rc != zel::gen::kContinue) return rc;
    zel::gen::run_send_loop(d);
}
