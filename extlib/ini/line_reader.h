/* A line source for inih's stream parser that never lets a line be cut silently: a line longer than the
 * parser's buffer, or one holding a NUL byte, is replaced by a marker line that the parser reports as an
 * error of that line. Shared by the settings layer and the flow file reader. */
#ifndef ZEL_EXTLIB_INI_LINE_READER_H
#define ZEL_EXTLIB_INI_LINE_READER_H

#include <cstdio>

namespace zel_ini {

struct line_reader {
    std::FILE *file = nullptr;
    int line = 0;       /* lines handed out so far */
    int first_bad = 0;  /* number of the first over-long or NUL-holding line, 0 if none */
    bool io_error = false;
};

/* Has the signature of inih's ini_reader; `stream` is a line_reader. */
char *read_line(char *buf, int size, void *stream);

}  // namespace zel_ini

#endif
