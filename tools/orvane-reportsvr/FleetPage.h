#pragma once

#include <string>
#include <vector>

#include "orvane-reportsvr/FleetTable.h"

// The fleet as a page for a person, plain HTML and CSS that refresh themselves: the cafés
// needing attention first, each with a bar of the share of its PCs on the published list, and a
// page per café listing its PCs. Everything that came from a request or a file is escaped.
std::string FleetPageHtml(FleetTable::View view, int64_t now);
std::string CafePageHtml(const FleetTable::Cafe& cafe, const std::vector<FleetTable::Pc>& pcs,
                         int64_t now);
std::string NoCafePageHtml(uint32_t barId);

// `text` with &, <, >, " and ' as character references.
std::string HtmlEscaped(const std::string& text);
