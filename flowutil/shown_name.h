// How the text displays write a flow name: a name is any text its owner typed or a file name brought in, and
// a control character in it could move the cursor, retitle the terminal or start a line that looks like
// one of the listing's own. Every C0 control (bytes 0x01 to 0x1F), DEL (0x7F) and every C1 control written
// in UTF-8 (C2 80 to C2 9F) is shown as \xHH per byte, with upper-case hex digits ("\x1B", "\xC2\x9B");
// every other byte, a backslash included, is shown as it is. The JSON form has its own escaping.
#pragma once

#include <string>

namespace zel::flowutil {

// The name as the text displays write it; an empty text for null.
std::string shown_name(const char* name);

}  // namespace zel::flowutil
