/*
 * Builds the HTML pages for the whole fleet, for one café and for a café that is not in the table.
 * Each page starts with Head, which carries the style and the refresh, and then appends its body
 * to one string. The small helpers return plain text, and the page functions pass it through
 * HtmlEscaped wherever it can hold a name or other outside text. The caller gives the time as
 * `now`; nothing here reads a clock or the table.
 */
#include "orvane-reportsvr/FleetPage.h"

#include <chrono>

#include "common/Ipv4Endpoint.h"
#include "protocol/StampText.h"

namespace {

// Used for the refresh tag and for the sentence at the foot of the fleet page, so the two agree.
constexpr int kRefreshSeconds = 30;

// The .state- rules are matched by the words StateName returns, and tr.ahead and tr.behind by
// RowClass. A state renamed there loses its colour here without any error.
const char kStyle[] = R"(
body{font-family:system-ui,sans-serif;margin:0.5em;color:#222}
h1{font-size:1.3em}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%}
th,td{padding:0.3em 0.5em;text-align:left;border-bottom:1px solid #ddd;white-space:nowrap}
td.n{text-align:right}
.bar{display:inline-block;vertical-align:middle;width:6em;height:0.9em;background:#e4e4e4;
border-radius:3px;overflow:hidden}
.fill{height:100%;background:#2a8a3e}
tr.ahead td{background:#fde2e2}
tr.behind td{background:#fff4d6}
.state-ahead{color:#b00;font-weight:bold}
.state-behind{color:#8a5a00}
.state-silent,.state-unknown{color:#777}
.note{color:#555;font-size:0.9em}
)";

// Escapes the title itself, so callers pass it raw; escaping it before the call would show the
// references as text.
std::string Head(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta http-equiv=\"refresh\" content=\"" +
           std::to_string(kRefreshSeconds) + "\"><title>" + HtmlEscaped(title) + "</title><style>" +
           kStyle + "</style></head><body>\n";
}

std::string TimeText(int64_t unixSeconds) {
    // Zero stands for no time and shows as a dash, not as 1970.
    if (unixSeconds == 0) {
        return "-";
    }
    namespace chr = std::chrono;
    chr::sys_seconds t{chr::seconds(unixSeconds)};
    // floor gives the midnight at or before t, and what is left is the time of day. 86461 splits
    // into day 1 and 61 s: 1970-01-02 00:01:01 UTC.
    chr::sys_days day = chr::floor<chr::days>(t);
    chr::year_month_day ymd(day);
    chr::hh_mm_ss<chr::seconds> time(t - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Returns raw text such as "Café Nord (1001)", or just "1001" without a name. The name comes from
// outside, so the result must be escaped exactly once before it goes into a page.
std::string CafeTitle(const FleetTable::Cafe& cafe) {
    std::string id = std::to_string(cafe.barId);
    return cafe.name.empty() ? id : cafe.name + " (" + id + ")";
}

std::string PublishedText(const FleetTable::Cafe& cafe) {
    return cafe.published ? StampText(*cafe.published) : "no list";
}

// The share of the café's PCs on the published list, in whole percent.
int SharePercent(const FleetTable::Cafe& cafe) {
    // A café with no PCs gives 0 instead of a division by zero. The division rounds down: 2 of 3
    // is 66, and 199 of 200 is 99, so 100 appears only when every PC holds the list.
    return cafe.pcs == 0 ? 0 : static_cast<int>(cafe.onPublished * 100 / cafe.pcs);
}

std::string RowClass(const FleetTable::Cafe& cafe) {
    // Ahead is tested first, so one PC ahead colours the row even when many others are behind.
    if (cafe.counts[FleetTable::kAhead] > 0) {
        return " class=\"ahead\"";
    }
    return cafe.counts[FleetTable::kBehind] > 0 ? " class=\"behind\"" : "";
}

}  // namespace

std::string HtmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each character is looked at once and the output is never scanned again, so the & of a new
    // reference is not escaped a second time. Bytes of UTF-8 letters such as é match no case and
    // pass unchanged.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Takes the view by value, because the sort reorders its cafés.
std::string FleetPageHtml(FleetTable::View view, int64_t now) {
    SortByAttention(view.cafes);
    std::string html = Head("Orvane report server: the fleet");
    html += "<h1>The fleet</h1>\n<p class=\"note\">" + std::to_string(view.cafes.size()) +
            " cafés, " + std::to_string(view.pcs) + " PCs; as of " + TimeText(now) +
            (view.evicted > 0
                 ? "; " + std::to_string(view.evicted) + " PCs pushed out of the full table"
                 : "") +
            "</p>\n<div class=\"scroll\"><table id=\"cafes\">\n<thead><tr><th>Café</th>"
            "<th>On the published list</th><th>PCs</th><th>current</th><th>behind</th>"
            "<th>ahead</th><th>silent</th><th>unknown</th><th>Published</th>"
            "<th>Last request</th></tr></thead>\n<tbody>\n";
    for (const FleetTable::Cafe& cafe : view.cafes) {
        // onPublished counts silent PCs too, so the bar can show more than the "current" column.
        // With 10 PCs, 8 on the list and 3 of those silent, the bar says 80% and "current" says 5.
        int share = SharePercent(cafe);
        // Digits only, so it goes into the attribute and the link unescaped.
        std::string id = std::to_string(cafe.barId);
        html += "<tr" + RowClass(cafe) + " data-bar-id=\"" + id + "\"><td><a href=\"/cafe/" + id +
                "\">" + HtmlEscaped(CafeTitle(cafe)) + "</a></td><td><div class=\"bar\" title=\"" +
                std::to_string(share) +
                "%\"><div class=\"fill\" style=\"width:" + std::to_string(share) +
                "%\"></div></div> " + std::to_string(cafe.onPublished) + "/" +
                std::to_string(cafe.pcs) + "</td><td class=\"n\">" + std::to_string(cafe.pcs) +
                "</td>";
        // Written out by hand to match the header cells above, where silent comes before unknown.
        // A new state needs a header cell and an entry here, or the columns shift.
        for (FleetTable::State s : {FleetTable::kCurrent, FleetTable::kBehind, FleetTable::kAhead,
                                    FleetTable::kSilent, FleetTable::kUnknown}) {
            // Only counts above zero stand out.
            html += std::string("<td class=\"n") +
                    (cafe.counts[s] > 0 ? std::string(" state-") + FleetTable::StateName(s) : "") +
                    "\">" + std::to_string(cafe.counts[s]) + "</td>";
        }
        html += "<td>" + HtmlEscaped(PublishedText(cafe)) + "</td><td>" +
                TimeText(cafe.lastRequest) + "</td></tr>\n";
    }
    html +=
        "</tbody></table></div>\n<p class=\"note\">ahead: the PC holds a list later than the "
        "published one, a forged list on its LAN or a list file replaced by an older one. The page "
        "refreshes itself every " +
        std::to_string(kRefreshSeconds) + " s; JSON at <a href=\"/fleet\">/fleet</a>.</p>\n" +
        "</body></html>\n";
    return html;
}

// Lists the PCs in the order given and does not sort them. The counts in the heading come from
// `cafe`, so both arguments should be from the same read.
std::string CafePageHtml(const FleetTable::Cafe& cafe, const std::vector<FleetTable::Pc>& pcs,
                         int64_t now) {
    std::string title = CafeTitle(cafe);
    std::string html = Head("Café " + title);
    html += "<p><a href=\"/\">All cafés</a></p>\n<h1>Café " + HtmlEscaped(title) +
            "</h1>\n<p>Published list: " + HtmlEscaped(PublishedText(cafe)) + "; " +
            std::to_string(cafe.onPublished) + " of " + std::to_string(cafe.pcs) +
            " PCs hold it; as of " + TimeText(now) +
            "</p>\n<div class=\"scroll\"><table id=\"pcs\">\n<thead><tr><th>Address</th>"
            "<th>State</th><th>Holds</th><th>First seen</th><th>Last seen</th></tr></thead>\n"
            "<tbody>\n";
    for (const FleetTable::Pc& pc : pcs) {
        std::string state = FleetTable::StateName(pc.state);
        // The state serves as both CSS class and visible text. It is one of StateName's fixed
        // words, so it needs no escaping.
        html += "<tr><td>" + HtmlEscaped(AddressText(pc.address)) + "</td><td class=\"state-" +
                state + "\">" + state + "</td><td>" + HtmlEscaped(StampText(pc.held)) +
                "</td><td>" + TimeText(pc.firstSeen) + "</td><td>" + TimeText(pc.lastSeen) +
                "</td></tr>\n";
    }
    html += "</tbody></table></div>\n<p class=\"note\">JSON at <a href=\"/fleet/" +
            std::to_string(cafe.barId) + "\">/fleet/" + std::to_string(cafe.barId) +
            "</a>.</p>\n</body></html>\n";
    return html;
}

// Takes the number, not the text of the request, so nothing the client typed is echoed.
std::string NoCafePageHtml(uint32_t barId) {
    return Head("No such café") + "<p><a href=\"/\">All cafés</a></p>\n<p>No PC of café " +
           std::to_string(barId) + " has asked.</p>\n</body></html>\n";
}
