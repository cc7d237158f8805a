#pragma once
// Host-side register map of the ZEL logic analyzer: the offset of every register from the
// analyzer's register base, and its access kind.
//
// The 32 ADDR_<NAME> constants and the REGISTER_ACCESS table come from one list below, so a key
// without a constant (or a constant without a key) cannot be written. REGISTER_ACCESS is looked
// up by the bare upper-case register name ("CTRL", never "ADDR_CTRL" or "ctrl") and iterates in
// ascending address order. Widths, bit fields and reset values are not described here.
//
//     using namespace sdk::cli::zel::registers;
//     write32(base + ADDR_CTRL, 1);
//     REGISTER_ACCESS.find("CTRL");          // std::optional{"WO"}
//     for (const Register& r : REGISTER_ACCESS) { ... r.name, r.address, r.access ... }

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sdk::cli::zel::registers {

// name, offset, access kind; one row per register in ascending address order.
#define SDK_ZEL_REGISTER_ROWS(ROW)  \
    ROW(VERSION, 0x00, "RO")        \
    ROW(CTRL, 0x04, "WO")           \
    ROW(STATUS, 0x08, "RO")         \
    ROW(SAMPLE_W, 0x0C, "RO")       \
    ROW(DEPTH, 0x10, "RO")          \
    ROW(PRETRIG, 0x14, "RW")        \
    ROW(POSTTRIG, 0x18, "RW")       \
    ROW(CAPTURE_LEN, 0x1C, "RO")    \
    ROW(TRIG_MODE, 0x20, "RW")      \
    ROW(TRIG_VALUE, 0x24, "RW")     \
    ROW(TRIG_MASK, 0x28, "RW")      \
    ROW(TRIG_WORD_SEL, 0x2C, "RW")  \
    ROW(COND_SEL, 0x30, "RW")       \
    ROW(COND_CFG, 0x34, "RW")       \
    ROW(COND_VAL, 0x38, "RW")       \
    ROW(SOURCE, 0x3C, "RW")         \
    ROW(SEQ_BASE, 0x40, "RW")       \
    ROW(CHAN_SEL, 0xA0, "RW")       \
    ROW(NUM_CHAN, 0xA4, "RO")       \
    ROW(DECIM, 0xB0, "RW")          \
    ROW(TIMESTAMP_W, 0xC4, "RO")    \
    ROW(START_PTR, 0xC8, "RO")      \
    ROW(DATA_WORD_SEL, 0xCC, "RW")  \
    ROW(FEATURES, 0xD0, "RO")       \
    ROW(BUILD_ID, 0xD4, "RO")       \
    ROW(DATA_PLANE_SEL, 0xD8, "RW") \
    ROW(SELFTEST_CTRL, 0xDC, "RW")  \
    ROW(SELFTEST_SEED, 0xE0, "RW")  \
    ROW(CRC_SAMPLE, 0xE4, "RO")     \
    ROW(CRC_TS, 0xE8, "RO")         \
    ROW(CAPTURE_EPOCH, 0xEC, "RO")  \
    ROW(DATA_BASE, 0x100, "RO")

#define SDK_ZEL_ADDRESS_CONSTANT(name, address, access) \
    inline constexpr std::uint32_t ADDR_##name = address;
SDK_ZEL_REGISTER_ROWS(SDK_ZEL_ADDRESS_CONSTANT)
#undef SDK_ZEL_ADDRESS_CONSTANT

struct Register {
    std::string_view name;    // bare upper-case name, the table key
    std::uint32_t address;    // offset from the register base
    std::string_view access;  // "RO", "RW" or "WO"
};

// A fixed, ordered table keyed by register name.
template <std::size_t N>
class AccessTable {
  public:
    explicit constexpr AccessTable(const std::array<Register, N>& rows) : rows_(rows) {}

    // The access kind of the register called `name`, or nothing for any other text.
    [[nodiscard]] constexpr std::optional<std::string_view> find(std::string_view name) const {
        for (const Register& r : rows_) {
            if (r.name == name) return r.access;
        }
        return std::nullopt;
    }
    [[nodiscard]] constexpr bool contains(std::string_view name) const {
        return find(name).has_value();
    }
    [[nodiscard]] static constexpr std::size_t size() { return N; }
    [[nodiscard]] constexpr auto begin() const { return rows_.begin(); }
    [[nodiscard]] constexpr auto end() const { return rows_.end(); }

  private:
    std::array<Register, N> rows_;
};

#define SDK_ZEL_TABLE_ROW(name, address, access) Register{#name, ADDR_##name, access},
inline constexpr AccessTable REGISTER_ACCESS{std::array{SDK_ZEL_REGISTER_ROWS(SDK_ZEL_TABLE_ROW)}};
#undef SDK_ZEL_TABLE_ROW
#undef SDK_ZEL_REGISTER_ROWS

namespace detail {

constexpr bool addresses_ascend_in_words() {
    std::uint32_t previous = 0;
    bool first = true;
    for (const Register& r : REGISTER_ACCESS) {
        if (r.address % 4 != 0) return false;
        if (!first && r.address <= previous) return false;
        previous = r.address;
        first = false;
    }
    return true;
}

// The unnamed ranges of the address space, both ends included.
inline constexpr std::array<std::array<std::uint32_t, 2>, 4> GAPS{
    {{0x44, 0x9C}, {0xA8, 0xAC}, {0xB4, 0xC0}, {0xF0, 0xFC}}};

constexpr bool gaps_are_empty() {
    for (const Register& r : REGISTER_ACCESS) {
        for (const auto& gap : GAPS) {
            if (r.address >= gap[0] && r.address <= gap[1]) return false;
        }
    }
    return true;
}

constexpr std::size_t count_access(std::string_view access) {
    std::size_t n = 0;
    for (const Register& r : REGISTER_ACCESS) n += r.access == access ? 1 : 0;
    return n;
}

constexpr bool names_are_distinct_upper_case() {
    for (auto a = REGISTER_ACCESS.begin(); a != REGISTER_ACCESS.end(); ++a) {
        if (a->name.empty()) return false;
        for (const char c : a->name) {
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
        }
        for (auto b = a + 1; b != REGISTER_ACCESS.end(); ++b) {
            if (a->name == b->name) return false;
        }
    }
    return true;
}

}  // namespace detail

static_assert(REGISTER_ACCESS.size() == 32);
static_assert(detail::names_are_distinct_upper_case());
static_assert(detail::addresses_ascend_in_words());
static_assert(REGISTER_ACCESS.begin()->address == 0 && ADDR_VERSION == 0);
static_assert((REGISTER_ACCESS.end() - 1)->address == 0x100 && ADDR_DATA_BASE == 0x100);
static_assert(detail::gaps_are_empty());
static_assert(detail::count_access("RO") == 14);
static_assert(detail::count_access("RW") == 17);
static_assert(detail::count_access("WO") == 1 && REGISTER_ACCESS.find("CTRL") == "WO");
static_assert(detail::count_access("RO") + detail::count_access("RW") +
                  detail::count_access("WO") ==
              REGISTER_ACCESS.size());

}  // namespace sdk::cli::zel::registers
