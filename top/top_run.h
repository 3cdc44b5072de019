// The loop of zel-top: open the databases, then read, make the lines and draw, at once and every interval
// on a monotonic schedule, until the count is reached, q is pressed or a signal asks to stop.
#pragma once

namespace zel::top {

// The program: returns its exit status.
int top_main(int argc, char** argv);

}  // namespace zel::top
