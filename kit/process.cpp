/*
 * Keeps one changeable argument vector, which record() overwrites whole and argv() lends by
 * reference.
 */
#include "kit/process.hpp"

namespace kit::process {

std::vector<std::string>& argv() {
    static std::vector<std::string> vector;
    return vector;
}

void record(int argc, const char* const* args) {
    auto& v = argv();
    v.assign(args, args + argc);
}

}  // namespace kit::process
