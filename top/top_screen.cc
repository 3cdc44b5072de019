// The terminal side of zel-top.
#include "top/top_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "top/top_view.h"

namespace zel::top {
namespace {

constexpr const char* kEnter = "\x1b[?1049h\x1b[?25l";  // the alternate screen, the cursor hidden
constexpr const char* kLeave = "\x1b[?25h\x1b[?1049l";
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kClearLine = "\x1b[2K";
constexpr const char* kEndOfScreen = "\x1b[J";

}  // namespace

screen::screen(std::FILE* out, int in_fd, bool stays) : out_(out), in_fd_(in_fd), stays_(stays) {
    terminal_ = isatty(fileno(out)) == 1;
    enter();
}

void screen::resume() { enter(); }

void screen::enter() {
    if (!terminal_ || entered_) return;
    measure();
    if (isatty(in_fd_) == 1 && tcgetattr(in_fd_, &saved_) == 0) {
        termios t = saved_;
        // Keys arrive one by one and are not echoed; Ctrl-C still interrupts (ISIG stays).
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(in_fd_, TCSANOW, &t) == 0) {
            raw_ = true;
            keys_ = true;
        }
    }
    std::fputs(stays_ ? kHideCursor : kEnter, out_);
    std::fflush(out_);
    entered_ = true;
    drawn_lines_ = 0;
}

screen::~screen() { restore(); }

void screen::restore() {
    if (entered_) {
        std::fputs(stays_ ? kShowCursor : kLeave, out_);
        std::fflush(out_);
        entered_ = false;
    }
    if (raw_) {
        tcsetattr(in_fd_, TCSANOW, &saved_);
        raw_ = false;
    }
}

void screen::measure() {
    winsize w{};
    if (ioctl(fileno(out_), TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
        rows_ = w.ws_row;
        cols_ = w.ws_col;
    } else {
        rows_ = 0;
        cols_ = 0;
    }
}

bool screen::draw(const std::vector<std::string>& lines) {
    if (!terminal_) {
        if (drawn_once_) std::fputc('\n', out_);
        for (const std::string& l : lines) {
            std::fputs(l.c_str(), out_);
            std::fputc('\n', out_);
        }
    } else {
        if (!stays_)
            std::fputs(kHome, out_);
        else if (drawn_lines_ > 0)
            std::fprintf(out_, "\r\x1b[%zuA", drawn_lines_);  // back up to the first line of the last view
        // The last row stays empty: a line written there would scroll the screen.
        const std::size_t shown = rows_ > 1 && lines.size() > rows_ - 1 ? rows_ - 1 : lines.size();
        for (std::size_t i = 0; i < shown; ++i) {
            // Cleared before it is written: after a line as wide as the window the cursor waits on its
            // last character, which a clear behind the text would take away.
            std::fputs(kClearLine, out_);
            std::fputs(clip_line(lines[i], cols_).c_str(), out_);
            std::fputs("\r\n", out_);
        }
        std::fputs(kEndOfScreen, out_);
        drawn_lines_ = shown;
    }
    drawn_once_ = true;
    return std::fflush(out_) == 0 && !std::ferror(out_);
}

}  // namespace zel::top
