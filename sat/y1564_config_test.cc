// The configuration file: the example of the manual page read in full, and each kind of error named with
// its line.
#include "sat/y1564_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace zel::sat {
namespace {

struct temp_file {
    std::string path;
    explicit temp_file(const std::string& text) {
        char name[] = "/tmp/sat_config_XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        close(fd);
        std::ofstream(path) << text;
    }
    ~temp_file() { std::remove(path.c_str()); }
};

TEST(SatConfig, TheExampleIsReadInFull) {
    temp_file f(
        "[test]\n"
        "step_time = 10s          ; each configuration step\n"
        "steps = 25,50,75,100     ; % of CIR\n"
        "performance_time = 15min\n"
        "tolerance = 3%\n"
        "[service voice]\n"
        "cir = 40Mbit             ; Layer 2 rate\n"
        "eir = 10Mbit\n"
        "frame_size = 512\n"
        "dscp = EF\n"
        "flr = 0.1%\n"
        "ftd = 10ms\n"
        "fdv = 2ms\n"
        "avail = 99.9%\n"
        "[service data]\n"
        "cir_l1 = 100Mbit\n"
        "sizes = 64,594,1518:7,4,1\n");
    y1564_config c;
    std::string error;
    ASSERT_EQ(read_y1564_config(f.path.c_str(), c, error), 0) << error;
    EXPECT_EQ(c.step_time_ns, 10'000'000'000LL);
    EXPECT_EQ(c.performance_time_ns, 900'000'000'000LL);
    EXPECT_EQ(c.steps, (std::vector<double>{25, 50, 75, 100}));
    EXPECT_DOUBLE_EQ(c.tolerance, 0.03);
    ASSERT_EQ(c.services.size(), 2u);
    const service_config& v = c.services[0];
    EXPECT_EQ(v.name, "voice");
    EXPECT_EQ(v.cir_bps, 40'000'000u);
    EXPECT_EQ(v.eir_bps, 10'000'000u);
    EXPECT_FALSE(v.layer1);
    EXPECT_EQ(v.frames.sizes, (std::vector<std::uint16_t>{512}));
    EXPECT_EQ(v.dscp, 46);
    EXPECT_DOUBLE_EQ(v.flr, 0.001);
    EXPECT_EQ(v.ftd_ns, 10'000'000);
    EXPECT_EQ(v.fdv_ns, 2'000'000);
    EXPECT_DOUBLE_EQ(v.avail, 0.999);
    const service_config& d = c.services[1];
    EXPECT_TRUE(d.layer1);
    EXPECT_EQ(d.eir_bps, 0u);
    EXPECT_EQ(d.frames.sizes, (std::vector<std::uint16_t>{64, 594, 1518}));
    EXPECT_EQ(d.frames.weights, (std::vector<std::uint16_t>{7, 4, 1}));
    EXPECT_LT(d.flr, 0);  // not set: not judged
}

TEST(SatConfig, ErrorsNameTheLineAndTheFault) {
    struct row {
        const char* text;
        const char* message;  // after "FILE:"
    };
    const row rows[] = {
        {"[service a]\ncir = fast\n", "2: cir is a rate above 0 in bit/s, such as 40Mbit"},
        {"[service a]\ncir = 10%\n", "2: cir is a rate above 0 in bit/s, such as 40Mbit"},
        {"[service a]\ncir = 1Mbit\ncolour = red\n", "3: unknown key 'colour' in [service a]"},
        {"[tests]\nsteps = 10\n", "2: unknown section [tests] (only [test] and [service NAME])"},
        {"[test]\nstep_time = 10\n[service a]\ncir = 1Mbit\n",
         "2: step_time is a duration of at least 1s (s, min or h)"},
        {"[test]\nsteps = 50,25\n[service a]\ncir = 1Mbit\n", "2: steps must rise"},
        {"[test]\nsteps = 0,50\n",
         "2: steps is a list of up to 16 percentages of CIR from 1 to 100, such as 25,50,75,100"},
        {"[test]\ntolerance = 2\n", "2: tolerance is a percentage, such as 2%"},
        {"[service a]\ncir = 1Mbit\nframe_size = 63\n",
         "3: frame_size is a frame size with FCS from 64 to 9600"},
        {"[service a]\ncir = 1Mbit\nsizes = 64:0\n",
         "3: sizes is a frame-size mix: SIZES or SIZES:WEIGHTS, up to 8 sizes, weights 1-1000"},
        {"[service a]\ncir = 1Mbit\ndscp = XX\n", "3: dscp is 0-63 or a name such as EF, AF41 or CS5"},
        {"[service a]\ncir = 1Mbit\nsvlan = 5000:1\n", "3: svlan is ID:PRI (ID 0-4095, PRI 0-7)"},
        {"[service a]\ncir = 1Mbit\nflr = 0.1\n", "3: flr is a percentage, such as 0.1%"},
        {"[service a]\ncir = 1Mbit\nftd = 0ms\n", "3: ftd is a delay above 0 such as 10ms"},
        {"[service a]\ncir = 1Mbit\n[service b]\ncir = 1Mbit\n[service a]\neir = 1Mbit\n",
         "6: service 'a' is given twice"},
        {"this is no line\n", "1: not a key = value line or a [section]"},
        {"[test]\nstep_time = 5s\n", " no [service NAME] section"},
        {"[service a]\neir = 1Mbit\n", " service 'a': no cir (or cir_l1)"},
        {"[service a]\ncir = 1Mbit\ncir_l1 = 1Mbit\n", " service 'a': cir and cir_l1 both given"},
        {"[service a]\ncir = 1Mbit\neir_l1 = 1Mbit\n", " service 'a': cir and eir must count the same layer"},
        {"[service a]\ncir = 1Mbit\nframe_size = 64\nsizes = 64,128\n",
         " service 'a': frame_size and sizes both given"},
    };
    for (const row& r : rows) {
        temp_file f(r.text);
        y1564_config c;
        std::string error;
        EXPECT_EQ(read_y1564_config(f.path.c_str(), c, error), 1) << r.text;
        EXPECT_EQ(error, f.path + ":" + r.message) << r.text;
    }
}

TEST(SatConfig, AMissingFileIsNamed) {
    y1564_config c;
    std::string error;
    EXPECT_EQ(read_y1564_config("/nonexistent/sat.ini", c, error), 1);
    EXPECT_EQ(error, "/nonexistent/sat.ini: cannot be read: No such file or directory");
}

}  // namespace
}  // namespace zel::sat
