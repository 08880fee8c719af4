/*
 * Steps through the arguments: Next loads one option's name and any inline value, then the caller
 * matches it and calls Value or NoValue.
 */
#include "common/OptionReader.h"

#include "common/ToolError.h"

bool OptionReader::Next() {
    if (m_next >= m_args.size()) {
        return false;
    }
    const std::string& word = m_args[m_next++];
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
        throw ToolError("unexpected argument '" + word + "'");
    }
    // Only the first "=" splits, so "--a=b=c" has the value "b=c", and "--a=" has an empty value
    // rather than none.
    size_t equals = word.find('=');
    m_hasInlineValue = equals != std::string::npos;
    m_name = word.substr(0, equals);
    m_inlineValue = m_hasInlineValue ? word.substr(equals + 1) : std::string();
    return true;
}

std::string OptionReader::Value() {
    if (m_hasInlineValue) {
        return m_inlineValue;
    }
    if (m_next >= m_args.size()) {
        throw ToolError(m_name + " needs a value");
    }
    // Consumes the next word even if it starts with "--", so call this once per option.
    return m_args[m_next++];
}

void OptionReader::NoValue() const {
    if (m_hasInlineValue) {
        throw ToolError(m_name + " takes no value");
    }
}

void OptionReader::Unknown(const std::string& program) const {
    throw ToolError("unknown option " + m_name + " (see " + program + " --help)");
}
