// SoC detection from the installed package, found as its one component (see CMakeLists.txt).
#include <cstdio>
#include <string>

#include "sdk/engine/soc_probe.hpp"

int main() {
    const auto family = sdk::engine::soc_probe::infer_soc_family("xczu7ev-ffvc1156-2-i");
    std::printf("one component: xczu7ev-ffvc1156-2-i is %s\n",
                family ? std::string(*family).c_str() : "None");
    return family == "zynqmp" ? 0 : 1;
}
