// Compares two small trees through the installed gate library and checks the findings.
#include <stdlib.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sdk/cli/zel_sync.hpp"

namespace fs = std::filesystem;

int main() {
    std::string pattern = (fs::temp_directory_path() / "sdk-consumer-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    const auto write = [](const fs::path& file, const char* text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    write(dir / "b/ip.yml", "name: zel\nversion: 1\n");
    write(dir / "p/ip.yml", "name: zel\nversion: 2\n");
    write(dir / "b/hdl/top.sv", "module top; endmodule\n");
    const auto drifts = sdk::cli::zel_sync::compare_trees(dir / "b", dir / "p");
    fs::remove_all(dir);
    const bool ok = drifts.size() == 1 && drifts[0].kind == "missing-in-public" &&
                    drifts[0].path == "hdl/top.sv";
    std::printf("consumer: compare_trees gave %zu finding(s): %s\n", drifts.size(),
                ok ? "as expected" : "UNEXPECTED");
    return ok ? 0 : 1;
}
