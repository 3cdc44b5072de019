// Flow names for the metrics' name label: read from the daemon's flow configuration directory and read
// again only when the directory has changed (a flow's name is part of its file's name, so every change of
// a name changes the directory). A directory that cannot be read gives no names.
#pragma once

#include <time.h>

#include <cstdint>
#include <map>
#include <string>

#include "collector/report_line.h"

namespace zel::collect {

struct flow_names {
    std::string dir;  // empty: no names
    stream_kind kind = stream_kind::analyzer;
    bool read_once = false;
    timespec mtime{};
    std::map<int32_t, std::string> names;
};

// Reads the directory again when its modification time changed since the last reading. Never waits: while
// a writer holds the directory's lock the names stay as they are, and a later call reads them.
void flow_names_refresh(flow_names& n);

// The name of a flow index, or an empty text (a flow_name_lookup; user is the flow_names).
std::string flow_names_lookup(int32_t idx, void* user);

}  // namespace zel::collect
