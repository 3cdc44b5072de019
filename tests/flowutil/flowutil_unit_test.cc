// Unit tests of the pure pieces of the flow utilities: path substitution, the PID line rule, the -n
// selection, the directory snapshot that undoes a failed write, and flow names as the text displays write
// them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "flowutil/common_options.h"
#include "flowutil/dir_snapshot.h"
#include "flowutil/paths.h"
#include "flowutil/settings_file.h"
#include "flowutil/shown_name.h"
#include "flowutil/signal_daemon.h"
#include "tests/lib/test_kit.h"

namespace zel::flowutil {
namespace {

struct subst_case {
    const char* tmpl;
    const char* iface;
    int rc;
    const char* out;
};

TEST(SubstIfacePath, Table) {
    const subst_case cases[] = {
        {"/etc/zel/rx/%i", "gbe0", 0, "/etc/zel/rx/gbe0"},
        {"/a/%i/x%i", "a", 0, "/a/a/xa"},
        {"/a/%d%%/%s", "gbe0", 0, "/a/%d%%/%s"},
        {"/a/%%i", "q", 0, "/a/%%i"},
        {"/a/%", "gbe0", 0, "/a/%"},
        {"/a/b", nullptr, 0, "/a/b"},
        {"/a/%i", "", 255, nullptr},
        {"/a/%i", nullptr, 255, nullptr},
        {"%i%i%i", "xyz", 0, "xyzxyzxyz"},
    };
    for (const subst_case& c : cases) {
        char buf[kPathMax];
        EXPECT_EQ(subst_iface_path(c.tmpl, c.iface, buf, sizeof(buf)), c.rc) << c.tmpl;
        if (c.out) {
            EXPECT_STREQ(buf, c.out) << c.tmpl;
        }
    }
}

TEST(ShownName, ControlCharactersAsHex) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"alpha", "alpha"},
        {"", ""},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
        {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
        {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
        {"\xc2\x80\xc2\x9b\xc2\x9f", "\\xC2\\x80\\xC2\\x9B\\xC2\\x9F"},  // C1 controls in UTF-8
        {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},                        // no-break space, e acute
        {"end\xc2", "end\xc2"},                                          // a lead byte alone
        {"\x9b", "\x9b"},                                                // not UTF-8: left alone
        {"a\\x1B", "a\\x1B"},                                            // a backslash is itself
    };
    for (const auto& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
    EXPECT_EQ(shown_name(nullptr), "");
}

TEST(SubstIfacePath, TooLong) {
    char buf[kPathMax];
    std::string tmpl(998, 'd');
    tmpl += "%i";
    EXPECT_EQ(subst_iface_path(tmpl.c_str(), std::string(30, 'e').c_str(), buf, sizeof(buf)), 12);
    EXPECT_EQ(subst_iface_path(tmpl.c_str(), std::string(25, 'e').c_str(), buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf).size(), 1023u);
    EXPECT_EQ(subst_iface_path(tmpl.c_str(), std::string(26, 'e').c_str(), buf, sizeof(buf)), 12);
    // A template that does not fit would name another file once cut.
    EXPECT_EQ(subst_iface_path(std::string(1500, 'p').c_str(), "x", buf, sizeof(buf)), 12);
}

TEST(ParsePidLine, OnlyAWholePositiveNumber) {
    EXPECT_EQ(parse_pid_line("1234"), 1234);
    EXPECT_EQ(parse_pid_line("1"), 1);
    EXPECT_EQ(parse_pid_line("4194304"), 4194304);
    for (const char* bad : {"0", "00", "-1", "+5", " 42", "42 ", "1234\n", "", "12a", "4194305",
                            "99999999999999999999", "0x10", "\t7"})
        EXPECT_EQ(parse_pid_line(bad), 0) << '"' << bad << '"';
}

struct range_case {
    const char* arg;
    int rc;
    int start;
    int end;
};

TEST(ParseFlowRange, Table) {
    const range_case cases[] = {
        {"5", 0, 5, 5},
        {"2-7", 0, 2, 7},
        {"+3", 0, -1, -4},
        {"+0", 0, -1, -1},
        {"7-5", 0, 7, 5},
        {"5x", 0, 5, 5},
        {"5-", 0, 5, 5},
        {"+x", 1, -1, -1},
        {"+70000", 1, -1, -1},
        {"abc", 1, -1, -1},
        {"", 1, -1, -1},
        {"99999999999", 1, -1, -1},
        {"1-99999999999", 1, -1, -1},
        {"1-x", 0, 1, 1},
        {"2- 4", 0, 2, 4},
    };
    for (const range_case& c : cases) {
        util_settings s;
        settings_defaults(&s);
        EXPECT_EQ(parse_flow_range(&s, c.arg), c.rc) << c.arg;
        EXPECT_EQ(s.range_start, c.start) << c.arg;
        EXPECT_EQ(s.range_end, c.end) << c.arg;
    }
}

struct selection_case {
    const char* arg;  // null: no -n
    selection_kind kind;
    int first;
    int last;
    int count;
};

TEST(FlowSelection, OfTheParsedArgument) {
    const selection_case cases[] = {
        {nullptr, selection_kind::none, -1, -1, 0},  {"5", selection_kind::index, 5, 5, 0},
        {"0", selection_kind::index, 0, 0, 0},       {"2-7", selection_kind::range, 2, 7, 0},
        {"7-5", selection_kind::range, 7, 5, 0},     {"5--3", selection_kind::range, 5, -3, 0},
        {"+3", selection_kind::count, -1, -1, 3},    {"+65535", selection_kind::count, -1, -1, 65535},
        {"+0", selection_kind::none, -1, -1, 0},     {"-4", selection_kind::none, -1, -1, 0},
        {"-3--7", selection_kind::count, -1, -1, 4}, {"-3-2", selection_kind::none, -1, -1, 0},
    };
    for (const selection_case& c : cases) {
        util_settings s;
        settings_defaults(&s);
        if (c.arg) {
            ASSERT_EQ(parse_flow_range(&s, c.arg), 0) << c.arg;
        }
        const flow_selection sel = selection_of(&s);
        const char* what = c.arg ? c.arg : "(none)";
        EXPECT_EQ(sel.kind, c.kind) << what;
        EXPECT_EQ(sel.first, c.first) << what;
        EXPECT_EQ(sel.last, c.last) << what;
        EXPECT_EQ(sel.count, c.count) << what;
        // A database query is limited to the indexes named, else it reads all rows.
        EXPECT_EQ(query_first(sel), names_indexes(sel) ? c.first : -1) << what;
        EXPECT_EQ(query_last(sel), names_indexes(sel) ? c.last : -1) << what;
    }
}

TEST(SettingsKeys, MaxflowsKeepsTheNumberRead) {
    util_settings s;
    settings_defaults(&s);
    EXPECT_EQ(settings_key_handler(&s, "", "maxflows", "12"), 0);
    EXPECT_EQ(s.maxflows, 12);
    EXPECT_NE(settings_key_handler(&s, "", "maxflows", "34x"), 0);
    EXPECT_EQ(s.maxflows, 34);
    EXPECT_NE(settings_key_handler(&s, "", "maxflows", "abc"), 0);
    EXPECT_EQ(s.maxflows, 0);
    EXPECT_NE(settings_key_handler(&s, "", "maxflows", "99999999999"), 0);
    EXPECT_EQ(s.maxflows, 0);
    EXPECT_EQ(settings_key_handler(&s, "", "other", "v"), 0);
    const std::string ifaces(200, 'i');
    EXPECT_EQ(settings_key_handler(&s, "", "ifaces", ifaces.c_str()), 0);
    EXPECT_EQ(std::string(s.ifaces), ifaces.substr(0, 127));
}

TEST(SettingsKeys, PathsTooLongStayTooLong) {
    util_settings s;
    settings_defaults(&s);
    char buf[kPathMax];
    const struct {
        const char* key;
        const char** field;
    } keys[] = {{"confdir", &s.confdir}, {"pid-file", &s.pid_file}, {"db", &s.db}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        const std::string fits(1023, 'p');
        EXPECT_EQ(settings_key_handler(&s, "", k.key, fits.c_str()), 0);
        EXPECT_EQ(std::string(*k.field), fits);
        EXPECT_EQ(subst_iface_path(*k.field, "gbe0", buf, sizeof(buf)), 0);
        for (std::size_t len : {1024u, 1500u}) {
            const std::string value(len, 'p');
            EXPECT_EQ(settings_key_handler(&s, "", k.key, value.c_str()), 0);
            EXPECT_EQ(subst_iface_path(*k.field, "gbe0", buf, sizeof(buf)), 12)
                << "a path of " << len << " characters is refused, never cut to another one";
        }
    }
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DirSnapshot, RestoreUndoesWritesAndNewFiles) {
    const zel::test::temp_dir tmp("zelsnap");
    ASSERT_FALSE(tmp.path.empty());
    const std::string dir = tmp.path;
    std::ofstream(dir + "/0000.conf") << "old zero\n";
    std::ofstream(dir + "/0001-a.conf") << "old one\n";
    dir_snapshot snap;
    ASSERT_EQ(dir_snapshot_take(&snap, dir.c_str()), 0);
    std::ofstream(dir + "/0000.conf") << "new zero\n";
    std::remove((dir + "/0001-a.conf").c_str());
    std::ofstream(dir + "/0002.conf") << "added\n";
    EXPECT_EQ(dir_snapshot_restore(&snap), 0);
    EXPECT_EQ(slurp(dir + "/0000.conf"), "old zero\n");
    EXPECT_EQ(slurp(dir + "/0001-a.conf"), "old one\n");
    struct stat st;
    EXPECT_NE(stat((dir + "/0002.conf").c_str(), &st), 0);
}

}  // namespace
}  // namespace zel::flowutil
