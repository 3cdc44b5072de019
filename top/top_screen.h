// The terminal side of zel-top. On a terminal: the alternate screen with the cursor hidden, standard
// input without line buffering or echo so that a single q is read at once, each view drawn in place with
// plain ANSI sequences and cut to the window; everything put back when the owner goes, on every way out.
// A view of a counted number of draws stays on the screen instead: it is drawn in place where the cursor
// was, and the last one is left there.
// Elsewhere: plain lines without a single escape byte, an empty line between views.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace zel::top {

class screen {
  public:
    // Looks at the descriptors of out and in: a terminal on out makes a drawn screen, on the alternate
    // screen unless it is to stay (stays).
    screen(std::FILE* out, int in_fd, bool stays);
    ~screen();
    screen(const screen&) = delete;
    screen& operator=(const screen&) = delete;

    bool is_terminal() const { return terminal_; }
    // Whether keys can be read from the input descriptor (a terminal there too).
    bool reads_keys() const { return keys_; }
    // Draws one view; false when standard output could not be written.
    bool draw(const std::vector<std::string>& lines);
    // Takes the window size again (after SIGWINCH).
    void measure();
    // Puts the terminal back as it was; also done by the destructor.
    void restore();
    // Takes the terminal again after restore (when the process continues after a stop).
    void resume();

  private:
    void enter();

    std::FILE* out_;
    int in_fd_;
    bool terminal_ = false;
    bool stays_ = false;
    std::size_t drawn_lines_ = 0;  // of the last view, where it stays
    bool keys_ = false;
    bool raw_ = false;
    bool entered_ = false;
    bool drawn_once_ = false;
    termios saved_{};
    std::size_t rows_ = 0, cols_ = 0;
};

}  // namespace zel::top
