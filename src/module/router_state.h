#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quibra {

// Expert-to-expert transition counts: row = previous expert, column = next.
using RouterTable = std::vector<std::vector<int32_t>>;

extern const std::string_view builtin_router_state;

RouterTable parse_router_state(std::string_view text);
RouterTable load_router_state(const std::string& path);

}  // namespace quibra
