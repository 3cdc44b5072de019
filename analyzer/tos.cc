// Type-of-service items of the analyzer's flow lines.
#include "analyzer/tos.h"

namespace zel::rx {

void write_tos_items(std::FILE* out, const rx_flow& f) {
    if (f.tos_seen)
        std::fprintf(out, " TOSDIFF %u TOSLAST %u CE %u", f.tos_diff, unsigned{f.tos_last}, f.tos_ce);
    else
        std::fprintf(out, " TOSDIFF %u TOSLAST NULL CE %u", f.tos_diff, f.tos_ce);
}

}  // namespace zel::rx
