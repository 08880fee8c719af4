/*
 * Splits the variable's text at its commas: unset or empty gives no names, and "a,,b" gives an
 * empty name in the middle.
 */
#include "BenchGames.h"

#include <cstdlib>
#include <string_view>

std::vector<std::string> RunningGames() {
    std::vector<std::string> names;
    const char* list = std::getenv("ORVANE_BENCH_GAMES");
    std::string_view rest = list != nullptr ? list : "";
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        names.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return names;
}
