#include "sdk/cli/zel_sync/mounts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sdk::cli::zel_sync::detail {
namespace {

using testing::ElementsAreArray;

// The options as this system's kernel shows them in /proc/self/mountinfo, and the directories
// they name.
TEST(LayersInOptions, NamesEveryLayerAsTheMountWasGivenIt) {
    struct Case {
        const char* options;
        std::vector<std::string> layers;
    };
    const Case cases[] = {
        {"rw,lowerdir=/l1:/l2,upperdir=/u,workdir=/w,uuid=on", {"/l1", "/l2", "/u", "/w"}},
        // Given as lowerdir=/t/l\:1:/t/l b:/t/x\\y, a space and backslashes shown octal.
        {"rw,lowerdir=/t/l\\134:1:/t/l\\040b:/t/x\\134\\134y,upperdir=/t/u,workdir=/t/w",
         {"/t/l:1", "/t/l b", "/t/x\\y", "/t/u", "/t/w"}},
        // An upper or work directory and the layers added one by one are names as they are.
        {"rw,lowerdir+=/t/a:b,datadir+=/t/d\\134e,upperdir=/t/u:3,workdir=/t/w\\054x",
         {"/t/a:b", "/t/d\\e", "/t/u:3", "/t/w,x"}},
        {"rw,lowerdir=/l1::/data", {"/l1", "/data"}},
        {"rw,xino=off", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_THAT(layers_in_options(c.options), ElementsAreArray(c.layers));
    }
}

}  // namespace
}  // namespace sdk::cli::zel_sync::detail
