// A flow's file name and label, from the flow library's naming.
#include "flowutil/flow_label.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "extlib/zelcfg/zelcfg.h"

namespace zel::flowutil {

namespace {

constexpr std::string_view kFileSuffix = ".conf";

// Room for the widest index, its dash, the suffix and the terminator.
constexpr std::size_t kNameExtra = 32;

}  // namespace

std::string flow_file_name(int index, const char* name) {
    std::string out(std::strlen(name ? name : "") + kNameExtra, '\0');
    zel_conf_file_name(index, name, out.data(), static_cast<unsigned>(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

char* format_flow_label(char* buf, std::size_t size, int index, const char* name) {
    std::string label = flow_file_name(index, name);
    if (label.ends_with(kFileSuffix)) label.resize(label.size() - kFileSuffix.size());
    if (size > 0) std::snprintf(buf, size, "%s", label.c_str());
    return buf;
}

}  // namespace zel::flowutil
