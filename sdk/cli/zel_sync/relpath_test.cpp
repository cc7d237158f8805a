/*
 * Pins the path helpers with literal inputs: cutting and joining, the two containment checks, and
 * the sort order. Malformed paths are covered too: split still has a fixed answer for "a/", while
 * stays_beneath must refuse it.
 */
#include "sdk/cli/zel_sync/relpath.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace sdk::cli::zel_sync::detail;

TEST(RelPath, TakenApartAndPutTogether) {
    const struct {
        std::string rel, dir, name;
    } splits[] = {{"a/b/c", "a/b", "c"}, {"c", "", "c"}, {"", "", ""}, {"a/", "a", ""}};
    for (const auto& c : splits) {
        SCOPED_TRACE(c.rel);
        EXPECT_EQ(split(c.rel).dir, c.dir);
        EXPECT_EQ(split(c.rel).name, c.name);
        EXPECT_EQ(parent(c.rel), c.dir);
    }
    EXPECT_EQ(join("/w/pub", "hdl/a.sv"), "/w/pub/hdl/a.sv");
    EXPECT_EQ(join("/", "a"), "/a");
    EXPECT_EQ(join("/w/pub", ""), "/w/pub");
    // An empty root text still gets its "/", whereas child("", "c") gives a bare "c".
    EXPECT_EQ(join("", "a"), "/a");
    EXPECT_EQ(child("a/b", "c"), "a/b/c");
    EXPECT_EQ(child("", "c"), "c");
}

TEST(RelPath, WhatStaysBeneathAndWhatLiesWithin) {
    for (const char* good : {"", "a", "a/b", ".hidden/x", "a..b", "..."}) {
        EXPECT_TRUE(stays_beneath(good)) << good;
    }
    for (const char* bad : {"/", "/a", "a/", "a//b", ".", "..", "a/../b", "./a", "a/."}) {
        EXPECT_FALSE(stays_beneath(bad)) << bad;
    }
    EXPECT_TRUE(within("a/b", "a"));
    EXPECT_TRUE(within("a", "a"));
    EXPECT_TRUE(within("a", ""));
    // A shared text prefix is not enough: in "ab" no "/" follows the "a".
    EXPECT_FALSE(within("ab", "a"));
    EXPECT_FALSE(within("a", "a/b"));
}

TEST(RelPath, OrderIsComponentByComponent) {
    // Plain byte order would put "a-b/x" before "a/x", since "-" (0x2D) is below "/" (0x2F).
    // "\xC3\xA9" comes last only if bytes compare as unsigned.
    std::vector<std::string> paths = {"a-b/x", "a/x", "B", "a", "a/x/y", "\xC3\xA9", "z", "a/x"};
    std::sort(paths.begin(), paths.end(), rel_path_less);
    const std::vector<std::string> want = {"B",     "a",     "a/x", "a/x",
                                           "a/x/y", "a-b/x", "z",   "\xC3\xA9"};
    EXPECT_EQ(paths, want);
    // std::sort needs a strict order, so equal paths must not be less than each other.
    EXPECT_FALSE(rel_path_less("a", "a"));
    EXPECT_TRUE(rel_path_less("a/\xff", "a\x01"));  // "/" below every other byte
}

}  // namespace
