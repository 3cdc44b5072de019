// ixu-discovery: answers discovery requests and switches the loopback of the test ports on request.
#include "discovery/server.h"

int main(int argc, char** argv) {
    ixu::server_settings settings;
    if (int rc = ixu::parse_options(argc, argv, settings)) return rc;
    return ixu::run_server(settings);
}
