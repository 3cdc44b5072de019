// Contract of libini's ini_parse: the handler convention (0 accepts), results, values never cut, and that a
// program linked with libini reaches this layer's ini_parse rather than inih's own of the same name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "extlib/ini/libini.h"
#include "tests/lib/test_kit.h"

namespace {

struct seen {
    std::vector<std::string> lines;  // "section|key|value"
    std::string reject_key;
};

int record(void* user, const char* section, const char* key, const char* value) {
    auto* s = static_cast<seen*>(user);
    s->lines.push_back(std::string(section) + "|" + key + "|" + value);
    return s->reject_key == key ? 1 : 0;
}

class IniFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(file.path.empty());
        path = file.path;
    }
    void put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    zel::test::temp_file file{"", "ini-test"};
    std::string path;
};

TEST_F(IniFile, HandsEveryKeyToTheHandler) {
    put("; settings\nconfdir = /etc/zel/rx/%i\n\n[any]\n# comment\ndb=/var/log/x.db ; trailing\nifaces : "
        "gbe0 gbe1\n");
    seen s;
    EXPECT_EQ(ini_parse(path.c_str(), record, &s), 0);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"|confdir|/etc/zel/rx/%i", "any|db|/var/log/x.db",
                                                 "any|ifaces|gbe0 gbe1"}));
}

TEST_F(IniFile, RejectedOrMalformedLineGivesItsNumber) {
    put("a = 1\nmaxflows = 12x\nb = 2\nno separator\n");
    seen s;
    s.reject_key = "maxflows";
    EXPECT_EQ(ini_parse(path.c_str(), record, &s), 2);
    EXPECT_EQ(s.lines.size(), 3u) << "the lines after a rejected one are still handled";
    seen t;
    EXPECT_EQ(ini_parse(path.c_str(), record, &t), 4);
}

TEST_F(IniFile, MissingFileIsMinusOne) {
    seen s;
    errno = 0;
    EXPECT_EQ(ini_parse("/nonexistent/zel.conf", record, &s), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(s.lines.empty());
}

TEST_F(IniFile, LongValuesArriveWholeOrNotAtAll) {
    const std::string path1023 = "/" + std::string(1022, 'p');
    const std::string long_name(300, 'k');
    put("confdir = " + path1023 + "   ; comment\n" +  // line 1: read whole
        "; " + std::string(400, 'c') + "\n" +         // line 2: a long comment
        long_name + " = v\n" +                        // line 3: key too long to pass on: refused
        "  " + std::string(300, 'x') + "\n" +         // line 4: refused
        std::string("db = a") + '\0' + "b\n" +        // line 5: a NUL byte: refused
        "pid-file = /run/x.pid\n");
    seen s;
    EXPECT_EQ(ini_parse(path.c_str(), record, &s), 3);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"|confdir|" + path1023, "|pid-file|/run/x.pid"}));
}

TEST(ExtlibIniLink, ProgramsReachThisLayersIniParse) {
    // Both libini and inih export ini_parse; the one this program binds to must be libini's.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&ini_parse), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    EXPECT_NE(std::string(info.dli_fname).find("libini.so"), std::string::npos) << info.dli_fname;
    // And by behaviour: under inih's convention a handler returning 0 would fail the first line.
    zel::test::temp_file file("a = 1\nb = 2\n", "ini-link");
    ASSERT_FALSE(file.path.empty());
    seen s;
    EXPECT_EQ(ini_parse(file.path.c_str(), record, &s), 0);
    EXPECT_EQ(s.lines.size(), 2u);
}

}  // namespace
