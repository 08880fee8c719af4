#include "protocol/Commands.h"

std::string CommandNumbers() {
    std::string numbers;
    ForEachCommand([&](const auto& row) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(row.kCmd);
    });
    return numbers;
}
