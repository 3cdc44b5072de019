// The host name field: the file's first word, cut to 31 characters, empty when there is none.
#include "discovery/host_name.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/lib/test_kit.h"

namespace zel::ixu {
namespace {

TEST(ReadHostName, Table) {
    struct row {
        std::string content;
        int rc;
        std::string want;
    };
    const row rows[] = {
        {"tester\n", 0, "tester"},
        {"tester", 0, "tester"},
        {"  \n\tspaced name\n", 0, "spaced"},
        {"", -1, ""},
        {" \n \n", -1, ""},
        {std::string(31, 'h') + "\n", 0, std::string(31, 'h')},
        {std::string(45, 'h') + "\n", 0, std::string(31, 'h')},
    };
    for (const auto& r : rows) {
        zel::test::temp_file f(r.content, "ixu-test");
        std::array<char, host_name_len> field;
        field.fill('#');
        EXPECT_EQ(read_host_name(f.path.c_str(), field), r.rc) << r.content;
        EXPECT_EQ(std::string(field.data()), r.want) << r.content;
        for (std::size_t i = r.want.size(); i < field.size(); ++i)
            EXPECT_EQ(field[i], '\0') << r.content << i;
    }
}

TEST(ReadHostName, MissingFileLeavesTheFieldEmpty) {
    std::array<char, host_name_len> field;
    field.fill('#');
    EXPECT_EQ(read_host_name("/nonexistent/ixu/hostname", field), -1);
    for (char c : field) EXPECT_EQ(c, '\0');
}

}  // namespace
}  // namespace zel::ixu
