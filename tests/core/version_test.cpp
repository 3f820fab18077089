#include "core/version.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/errors.h"

namespace {

TEST(VersionTest, ParsesTwoToFourComponents) {
    struct Case {
        const char* text;
        int major, minor, build, revision;
        const char* shown;
    };
    const Case cases[] = {
        {"1.2", 1, 2, -1, -1, "1.2"},
        {"1.0.10", 1, 0, 10, -1, "1.0.10"},
        {"0.0.0.0", 0, 0, 0, 0, "0.0.0.0"},
        {"10.20.30.40", 10, 20, 30, 40, "10.20.30.40"},
        {"01.002.3", 1, 2, 3, -1, "1.2.3"},
        {"2147483647.2147483647", 2147483647, 2147483647, -1, -1, "2147483647.2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Version v = Version::Parse(c.text);
        EXPECT_EQ(v.Major(), c.major);
        EXPECT_EQ(v.Minor(), c.minor);
        EXPECT_EQ(v.Build(), c.build);
        EXPECT_EQ(v.Revision(), c.revision);
        EXPECT_EQ(v.ToString(), c.shown);
        Version tried;
        EXPECT_TRUE(Version::TryParse(c.text, tried));
        EXPECT_EQ(tried, v);
    }
}

TEST(VersionTest, RejectsMalformedText) {
    const char* cases[] = {"",     "1",   "1.2.3.4.5", "1..2",         " 1.2",
                           "1.-2", "a.b", "1.2 ",      "1.2.",         ".1.2",
                           "+1.2", "1,2", "1.2a",      "2147483648.0", "1.99999999999999999999",
                           "1.2\n"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            Version::Parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const engine::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + std::string(text) + "\""),
                      std::string::npos)
                << e.what();
        }
        Version kept(7, 8);
        EXPECT_FALSE(Version::TryParse(text, kept));
        EXPECT_EQ(kept, Version(7, 8));
    }
}

TEST(VersionTest, ConstructorsRefuseNegativeComponents) {
    EXPECT_EQ(Version(1, 2, 3).ToString(), "1.2.3");
    EXPECT_EQ(Version(1, 2, 3, 4).Revision(), 4);
    EXPECT_EQ(Version(5, 6).Build(), -1);
    EXPECT_THROW(Version(-1, 0), engine::ArgumentError);
    EXPECT_THROW(Version(1, 0, -1), engine::ArgumentError);
    EXPECT_THROW(Version(1, 0, 0, -1), engine::ArgumentError);
}

TEST(VersionTest, ComparesComponentByComponentWithMissingLowest) {
    struct Case {
        const char* left;
        const char* right;
        int order;  // sign of left <=> right
    };
    const Case cases[] = {
        {"1.0.10", "1.0.9.0", 1},  // the build decides before the missing revision matters
        {"1.0.9", "1.0.9.0", -1},  // a missing revision is below 0
        {"1.2", "1.2.0", -1},     {"1.2", "1.2", 0},          {"1.02.3", "1.2.3", 0},
        {"1.10", "1.9", 1},  // numbers, not texts
        {"2.0", "1.99.99.99", 1}, {"0.0.0.0", "0.0.0.1", -1}, {"3.1.4.1", "3.1.4.1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        const Version a = Version::Parse(c.left);
        const Version b = Version::Parse(c.right);
        const auto order = a <=> b;
        EXPECT_EQ(order < 0, c.order < 0);
        EXPECT_EQ(order == 0, c.order == 0);
        EXPECT_EQ(order > 0, c.order > 0);
        EXPECT_EQ(a == b, c.order == 0);
        EXPECT_EQ(b<a, c.order> 0);
    }
}

}  // namespace
