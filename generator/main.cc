// zelgend: the test traffic generator daemon for one interface.
#include "generator/startup.h"

int main(int argc, char** argv) {
    static gen::gen_daemon d;
    int rc = gen::start(argc, argv, d);
    if (rc != gen::kContinue) return rc;
    gen::run_send_loop(d);
}
