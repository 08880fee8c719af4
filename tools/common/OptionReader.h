#pragma once

#include <string>
#include <vector>

// Walks the options of a command line: "--name VALUE", "--name=VALUE" and bare flags. Every
// mistake is a ToolError naming the option.
class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& args) : m_args(args) {}

    // Moves to the next option; false at the end. A word that is not an option is an error.
    bool Next();
    bool Is(const char* name) const { return m_name == name; }
    const std::string& Name() const { return m_name; }
    // The current option's value, after "=" or as the next word.
    std::string Value();
    // The current option is a flag: a value given with "=" is an error.
    void NoValue() const;
    [[noreturn]] void Unknown(const std::string& program) const;

private:
    const std::vector<std::string>& m_args;
    size_t m_next = 0;
    std::string m_name;
    std::string m_inlineValue;
    bool m_hasInlineValue = false;
};
