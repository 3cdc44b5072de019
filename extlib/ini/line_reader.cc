/* Line source for inih that flags over-long lines instead of cutting them. The parser keeps its own line
 * count, one per call, so the marker line is reported under the number of the offending line. */
#include "extlib/ini/line_reader.h"

namespace zel_ini {

namespace {
/* No blank at its start (so it is no continuation line), no comment prefix, no '=' or ':': the parser
 * reports it as a malformed line and never calls a handler for it. */
constexpr char kMarker[] = "\x01";
}  // namespace

char *read_line(char *buf, int size, void *stream)
{
    auto *r = static_cast<line_reader *>(stream);
    if (size < 2) return nullptr;
    int n = 0;
    bool bad = false;
    bool got_any = false;
    for (;;) {
        int c = std::getc(r->file);
        if (c == EOF) {
            if (std::ferror(r->file)) r->io_error = true;
            break;
        }
        got_any = true;
        if (c == '\n') break;
        if (c == '\0' || n >= size - 1)
            bad = true;
        else
            buf[n++] = static_cast<char>(c);
    }
    if (!got_any) return nullptr;
    ++r->line;
    if (bad) {
        if (r->first_bad == 0) r->first_bad = r->line;
        buf[0] = kMarker[0];
        n = 1;
    }
    buf[n] = '\0';
    return buf;
}

}  // namespace zel_ini
