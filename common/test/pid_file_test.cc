// Unit tests of the PID file: the number written whole under a lock that another process sees with this
// process's ID, a second taker refused without touching the file, no symbolic link followed, no FIFO waited
// on. The second process is a forked child, since a process never conflicts with its own locks.
#include "common/pid_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/lib/test_kit.h"

namespace fs = std::filesystem;

namespace {

class PidFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path.empty());
        dir = tmp.path;
        path = dir + "/zeld-gbe0.pid";
    }

    static std::string read(const std::string& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Runs body in a child process; its exit status.
    template <class F>
    static int in_child(F body) {
        const pid_t child = fork();
        if (child == 0) _exit(body());
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    zel::test::temp_dir tmp{"zel-pid-file-test"};
    std::string dir;
    std::string path;
};

TEST_F(PidFile, WritesTheNumberWholeAndHoldsTheLock) {
    std::ofstream(path) << "12345678901234567890\n";
    zel::unique_fd lock = zel::take_pid_file(path.c_str());
    ASSERT_TRUE(lock.valid());
    const long me = getpid();
    EXPECT_EQ(in_child([&] {
                  zel::unique_fd fd(open(path.c_str(), O_RDONLY));
                  long holder = 0;
                  return zel::pid_file_lock(fd.get(), &holder) == zel::pid_lock::held && holder == me ? 0 : 1;
              }),
              0);
    EXPECT_EQ(read(path), std::to_string(getpid())) << "whole, without a line end";
}

TEST_F(PidFile, TheLockEndsWithTheDescriptor) {
    { zel::unique_fd lock = zel::take_pid_file(path.c_str()); }
    EXPECT_EQ(read(path), std::to_string(getpid())) << "the file stays";
    zel::unique_fd fd(open(path.c_str(), O_RDONLY));
    long holder = -1;
    EXPECT_EQ(zel::pid_file_lock(fd.get(), &holder), zel::pid_lock::free);
    EXPECT_EQ(holder, 0);
}

TEST_F(PidFile, ASecondTakerIsRefusedAndLeavesTheFile) {
    zel::unique_fd lock = zel::take_pid_file(path.c_str());
    ASSERT_TRUE(lock.valid());
    EXPECT_EQ(in_child([&] { return zel::take_pid_file(path.c_str()).valid() ? 0 : 1; }), 1);
    EXPECT_EQ(in_child([&] { return zel::check_pid_file(path.c_str()); }), 1);
    // Read in a child too: closing a descriptor of the file here would end this process's lock.
    const std::string mine = std::to_string(getpid());
    EXPECT_EQ(in_child([&] { return read(path) == mine ? 0 : 1; }), 0) << "the holder's number stays";
    EXPECT_EQ(zel::check_pid_file((dir + "/absent.pid").c_str()), 0) << "created, free";
}

TEST_F(PidFile, NoSymbolicLinkIsFollowed) {
    std::ofstream(dir + "/target") << "keep";
    fs::create_symlink(dir + "/target", path);
    EXPECT_FALSE(zel::take_pid_file(path.c_str()).valid());
    EXPECT_EQ(zel::check_pid_file(path.c_str()), 1);
    EXPECT_EQ(read(dir + "/target"), "keep");
}

TEST_F(PidFile, AFifoIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(zel::take_pid_file(path.c_str()).valid());
    EXPECT_EQ(zel::check_pid_file(path.c_str()), 1);
}

TEST_F(PidFile, ANewFileHasMode0644) {
    const mode_t old = umask(0);
    zel::unique_fd lock = zel::take_pid_file(path.c_str());
    umask(old);
    ASSERT_TRUE(lock.valid());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
