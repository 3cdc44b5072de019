// The JSON form of the utilities' listings (--json): one array on standard output, one object per block of
// the text form, written as each block is ready so that a long listing is never held in memory. The array
// opens with its first object and closes only when the listing ended without a failure, so a listing that
// stopped part way is never taken for a complete one by a JSON reader. This header is free of the JSON
// library; the objects themselves are built with flowutil/json_build.h.
#pragma once

namespace zel::flowutil {

struct json_list {
    bool opened = false;
};

// Ends a listing that succeeded: "]" after the objects, or "[]" when there were none.
void json_list_close(json_list* l);

}  // namespace zel::flowutil
