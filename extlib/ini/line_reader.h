// A line source for inih's stream parser that never lets a line be cut silently. inih parses lines in a
// fixed buffer of about 200 bytes and cuts longer ones without a word. This reader hands inih every line
// that fits unchanged. A longer "key = value" line is, when `whole_values` is set, split here by inih's own
// rules and handed on as "key=" plus a placeholder, the whole value kept aside for the handler (take_value);
// a longer comment line becomes an empty comment. Every other over-long line, and any line holding a NUL
// byte, is replaced by a marker line that inih reports as an error of that line.
#pragma once

#include <cstdio>
#include <string>

namespace zel::ini {

struct line_reader {
    std::FILE* file = nullptr;
    bool whole_values = false;
    int line = 0;       // lines handed out so far
    int first_bad = 0;  // number of the first line replaced by the marker, 0 if none
    bool io_error = false;
    bool pending = false;  // the current line's value is kept in `value`
    std::string value;
};

// Has the signature of inih's ini_reader; `stream` is a line_reader.
char* read_line(char* buf, int size, void* stream);

// The value a handler is to see: the kept whole value when `value` is the placeholder of the current line,
// else `value` itself.
const char* take_value(line_reader& r, const char* value);

}  // namespace zel::ini
