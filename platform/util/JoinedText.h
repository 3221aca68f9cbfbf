#pragma once

#include <string>
#include <utility>

namespace tarn_public {

// The texts of the items, in order, with the separator between two of them:
// joinedText(columns, ", ", [](const Column &c) { return c.name; }).
template <typename Range, typename Text>
std::string joinedText(const Range &items, const char *separator, Text text)
{
    std::string out;
    bool first = true;
    for (const auto &item : items) {
        if (!first)
            out += separator;
        first = false;
        out += text(item);
    }
    return out;
}

// The items themselves (strings or C strings) with the separator between them.
template <typename Range>
std::string joinedText(const Range &items, const char *separator)
{
    return joinedText(items, separator, [](const auto &item) -> const auto & { return item; });
}

} // namespace tarn_public
