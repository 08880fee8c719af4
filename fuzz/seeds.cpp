// Writes the seed inputs of every fuzz target with the system's own encoders, one file per seed
// under <dir>/<target>/. Usage: fuzz_seeds DIR
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "TinyRecord.h"
#include "client/PackageInfo.h"
#include "fakes/EffectMenuListBytes.h"
#include "image/ElfImageBuilder.h"
#include "image/PeImageBuilder.h"
#include "imagewriters/ElfVersionStamper.h"
#include "imagewriters/VersionBlockWriter.h"
#include "protocol/Commands.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// Set once by main before a writer runs; Write puts each target's folder under it.
fs::path g_dir;
// Turns false at a failure and is not set back to true. Most failures let the run go on, so one
// run can report several, and main makes the exit code from it.
bool g_ok = true;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    // A folder that exists already is not an error, so each seed can ask for its own target's
    // folder.
    fs::create_directories(g_dir / target);
    std::ofstream out(g_dir / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed and the write then does nothing, so this one test
    // covers both steps.
    if (!out) {
        std::fprintf(stderr, "cannot write the seed %s/%s\n", target.c_str(), name.c_str());
        g_ok = false;
    }
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// After a failure the bytes are still returned and the caller still writes a file; only the exit
// code tells that the seed is not good.
Bytes Encode(CPacketHead& packet) {
    Bytes bytes;
    if (!EncodePacketForSend(packet, bytes)) {
        std::fprintf(stderr, "a seed packet does not encode\n");
        g_ok = false;
    }
    return bytes;
}

// The datagram target's control byte: the source (0 LAN peer, 1 report server, 2 stranger,
// 3 the agent itself) and 4 when the agent holds a list.
Bytes Datagram(uint8_t control, const Bytes& packet) {
    // The braces make a vector of one element holding `control`; parentheses would make `control`
    // zero bytes instead.
    Bytes bytes{control};
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    return bytes;
}

// The one stamp fills both stamp arguments of the encoder, whose empty result is the sign of
// failure.
Bytes List(const Stamp& stamp, const std::vector<std::vector<uint32_t>>& entries,
           uint32_t minRun = 10) {
    Bytes bytes = EffectMenuListBytes(stamp, entries, minRun, stamp);
    if (bytes.empty()) {
        std::fprintf(stderr, "a seed list does not encode\n");
        g_ok = false;
    }
    return bytes;
}

void WriteDatagrams() {
    // The fields run year, month, day of week, day, hour, minute, second, milliseconds: Friday 1
    // January 2027, 08:30, which is later than the request's stamp below.
    const Stamp newer{2027, 1, 5, 1, 8, 30, 0, 0};
    CfgUpdateReqPacket request;
    request.m_Data.m_dwBarId = 12241069;
    request.m_Data.m_stStamp = {2026, 12, 4, 17, 20, 0, 0, 0};
    const Bytes req = Encode(request);
    // Three entries with two, one and no ids, so an empty entry is among them, and a minimum run
    // other than the default 10.
    const Bytes list = List(newer, {{1, 2}, {3}, {}}, 42);
    const Bytes full = List(newer, std::vector<std::vector<uint32_t>>(16, {5, 6, 7}));
    // One entry that holds the id 9 1025 times.
    const Bytes manyIds = List(newer, {std::vector<uint32_t>(1025, 9)});

    // The control byte is the source plus 4 for a held list: 0x04 is a LAN peer (0) with a list,
    // 0x06 a stranger (2) with one, 0x07 the agent itself (3) with one.
    Write("datagram", "request-peer-with-list", Datagram(0x04, req));
    Write("datagram", "request-peer-no-list", Datagram(0x00, req));
    Write("datagram", "request-stranger", Datagram(0x06, req));
    Write("datagram", "request-self", Datagram(0x07, req));
    Write("datagram", "list-peer", Datagram(0x00, list));
    Write("datagram", "list-server", Datagram(0x01, list));
    Write("datagram", "list-self", Datagram(0x03, list));
    // The four fields left out of the stamp are zero, so it is midnight on 1 January 2025, two
    // years before `newer`.
    Write("datagram", "list-older-than-held", Datagram(0x04, List({2025, 1, 3, 1}, {{4}})));
    Write("datagram", "list-sixteen-entries", Datagram(0x00, full));
    Write("datagram", "list-ids-beyond-a-reply", Datagram(0x00, manyIds));
    // Twelve bytes are the head's three four-byte words. The cut drops the BarId, which starts at
    // offset 12, and all that follows it.
    Write("datagram", "head-only", Datagram(0x00, Bytes(req.begin(), req.begin() + 12)));
    // A packet of every command as it stands when made, from a peer, to an agent that holds a
    // list: the commands the agent does not take among them.
    ForEachCommand([](const auto& row) {
        // `row` is a const reference, and a nested type can be named only through the plain class
        // type, so both are stripped first.
        typename std::remove_cvref_t<decltype(row)>::Packet packet;
        std::string name = row.name;
        // The command's name becomes part of a file name, so its spaces are turned into hyphens.
        std::replace(name.begin(), name.end(), ' ', '-');
        Write("datagram", "empty-" + name, Datagram(0x04, Encode(packet)));
    });

    // As the report server receives them.
    Write("request", "request", req);
    CfgUpdateReqPacket none;
    Write("request", "request-no-list", Encode(none));
    Write("request", "head-only", Bytes(req.begin(), req.begin() + 12));
    Bytes longer = req;
    // A request must be exactly 32 bytes, so at 33 the same head and BarId no longer count as one.
    longer.push_back(0);
    Write("request", "one-byte-longer", longer);
    Write("request", "list", list);
}

// List files as an operator writes them.
void WriteListFiles() {
    Write("listfile", "sample", Text(R"({
  "cmd": 16,
  "minRunSeconds": 300,
  "stamp": {"year": 2026, "month": 12, "dayOfWeek": 4, "day": 17, "hour": 20, "minute": 0,
            "second": 0, "milliseconds": 0},
  "entries": [
    {"entryId": 1, "labelId": 7, "classId": 3, "pkgIds": [1001, 1002]},
    {"entryId": 2, "labelId": 9, "classId": 5, "pkgIds": [2001]}
  ]
})"));
    // 2028 is a leap year, so 29 February exists. The command, the time of day and the entry's ids
    // other than its package are left out.
    Write(
        "listfile", "no-cmd-leap-day",
        Text(R"({"stamp": {"year": 2028, "month": 2, "day": 29}, "entries": [{"pkgIds": [7]}]})"));
    Write("listfile", "empty-object", Text("{}"));
    Write("listfile", "request", Text(R"({"cmd": 15, "barId": 1001})"));
    // Seventy arrays inside one another, each closed again: the brackets balance, so the depth is
    // the only unusual thing about the text.
    Write("listfile", "deep", Text(std::string(70, '[') + std::string(70, ']')));
}

CPackageInfo Package(uint32_t id, const char* exePath, uint8_t flag, const std::string& text) {
    CPackageInfo info;
    info.m_dwId = id;
    // strncpy fills the rest of its range with zeros, so a shorter path is terminated; the array's
    // last byte is not touched and stays as the constructor left it.
    std::strncpy(info.m_szExePath, exePath, sizeof info.m_szExePath - 1);
    std::strncpy(info.m_szText3, "Game", sizeof info.m_szText3 - 1);
    info.m_byFlag = flag;
    info.m_strText17.SetText(text);
    return info;
}

void WriteCatalogs() {
    using PackageList = TVarLengthField<CPackageInfo, 0, 0>;
    // The first and third packages share the id 1, so the seed of three records holds a duplicate
    // id.
    const CPackageInfo packages[] = {
        Package(1, "D:\\Games\\Foo\\Foo.exe", 0, "Shooters"),
        Package(2, "E:\\\xD3\xCE\xCF\xB7\\Bar.exe", 0, "\xC9\xE4\xBB\xF7"),  // GBK folder
        Package(1, "C:\\Hidden\\Hidden.exe", 0xFF, ""),
    };
    // Each seed takes the first n packages: none, the first alone, then all three.
    for (uint32_t n : {0u, 1u, 3u}) {
        PackageList list;
        if (!list.Resize(n)) {
            g_ok = false;
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            list[i] = packages[i];
        }
        // The buffer is sized from the list's own length, so the list must be filled before this
        // line. The seed takes just the bytes up to the write offset.
        CWritePktStreamData out(list.GetLength());
        if (list.Write(out) != 0) {
            std::fprintf(stderr, "a seed catalog does not encode\n");
            g_ok = false;
        }
        Write("catalog", "records-" + std::to_string(n),
              Bytes(out.GetBuffer(), out.GetBuffer() + out.GetOffset()));
    }
}

// Lists long enough for two cursors: ascending ids of varied lengths; the same with a record cut
// short in the second half; and ids that never ascend, which one cursor walks alone.
void WriteRecordWalks() {
    constexpr uint32_t kCount = 600;
    // `count` goes into the head and `records` is how many really follow, so a seed can hold more
    // records than it declares.
    const auto list = [](uint32_t count, uint32_t records, bool ascending) {
        // The count is stored high byte first, as the target reads it: 600 becomes 2 and 88, since
        // 2 * 256 + 88 = 600.
        Bytes bytes{static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
        for (uint32_t i = 0; i < records; ++i) {
            // The remainder keeps ids within 0 to 250, so they fit a byte: when ascending, record
            // 250 has id 250 and record 251 starts at 0 again.
            auto id = static_cast<uint8_t>(ascending ? i % 251 : 250 - i % 251);
            // The last argument runs through all values from 0 to 22 before it repeats, as 7 and
            // 23 share no factor: 0, 7, 14, 21, 5 and so on.
            TinyRecord::Append(bytes, id, static_cast<uint8_t>(i * 7 % 23));
        }
        return bytes;
    };
    Write("recordwalk", "ascending", list(kCount, kCount, true));
    Bytes cut = list(kCount, kCount, true);
    // A quarter of the bytes goes from the end while the head still counts 600 records, so a walk
    // runs out of bytes before it has them all.
    cut.resize(cut.size() * 3 / 4);
    Write("recordwalk", "cut-in-the-second-half", cut);
    // The head says 500, so the last 100 records are bytes left over after the list.
    Write("recordwalk", "more-records-than-counted", list(kCount - 100, kCount, true));
    Write("recordwalk", "never-ascending", list(kCount, kCount, false));
}

void WriteLabelMenus() {
    CPktQueryLabelMenuAck empty;
    Write("labelmenu", "no-labels", Encode(empty));

    CPktQueryLabelMenuAck ack;
    ack.m_dwExtra = 0xE7;
    // The units must exist before the loop fills them by index; if they cannot be had, this seed
    // is left out and the run fails.
    if (!ack.m_arrUnit.Resize(2)) {
        g_ok = false;
        return;
    }
    const char* names[] = {"Shooters", "\xCD\xF8\xD3\xCE"};  // the second in GBK
    for (uint32_t i = 0; i < 2; ++i) {
        CLabelMenuUnit& unit = ack.m_arrUnit[i];
        unit.m_dwLabelNum1 = 1;
        unit.m_dwLabelId = 10 + i;
        unit.m_strLabelName.SetText(names[i]);
        unit.m_byLabelNum4 = 4;
        unit.m_dwLabelNum5 = 5;
        unit.m_strLabelText6.SetText("");
        if (!unit.m_arrGeneral.Resize(4)) {
            g_ok = false;
            return;
        }
        // Types count from 1 and the array from 0, hence the `t - 1u` below. The ids come out as
        // 7, 14, 21 and 28.
        for (uint8_t t = 1; t <= 4; ++t) {
            CGeneralType& general = unit.m_arrGeneral[t - 1u];
            general.m_byType = t;
            general.m_wId = static_cast<uint16_t>(7 * t);
            general.m_byValue = 9;
            general.m_wValue = 0x1234;
            general.m_dwValue = 0x89ABCDEF;
            general.m_strValue.SetText("value");
        }
    }
    Write("labelmenu", "two-labels", Encode(ack));
}

void WriteConfigs() {
    Write("config", "usual",
          Text("[OrvaneDetect]\r\nReportSvr=report.example:18811;10.77.0.1\r\n"
               "BroadcastPort=18181\r\n"));
    // Awkward forms: a comment line, the same key in another section, a number with a blank before
    // and a letter after it, empty items between semicolons, and hosts with an empty port, a port
    // that is not a number, or no name.
    Write("config", "sections",
          Text("; cafe\r\n[Other]\r\nReportSvr=x\r\n[OrvaneDetect]\r\nBroadcastPort= -7000x\r\n"
               "ReportSvr=;;REPORT1.orvane.invalid:18811;host:;host:12a;:80\r\n[Last]\r\n"));
    // On a double-byte page 0xDB is a lead byte and takes the semicolon after it as its trail
    // byte, so that semicolon is no separator. The closing 0x81 is a lead byte with nothing after
    // it. The number is one above the largest signed 32-bit value.
    Write("config", "gbk",
          Text("[OrvaneDetect]\r\nReportSvr=\xB7\xFE\xCE\xF1\xC6\xF7:1\xDB;b\r\n"
               "BroadcastPort=+2147483648\r\n\x81"));
    Write("config", "number", Text(" \t-99999999999"));
}

void WriteVersions() {
    VersionStrings strings;
    strings.productVersion = "7.1.0.5";
    strings.fileVersion = "7.1.0.5";
    std::optional<Bytes> block = BuildVersionBlock(strings);
    // The same strings are changed and used again: the second block has another product version,
    // no file version and the language 0x0409, US English.
    strings.productVersion = "8.0.2.11";
    strings.fileVersion.clear();
    strings.language = 0x0409;
    std::optional<Bytes> other = BuildVersionBlock(strings);
    // Both blocks are needed below, so if either fails no version seed is written.
    if (!block || !other) {
        std::fprintf(stderr, "a seed version block does not build\n");
        g_ok = false;
        return;
    }
    Write("version", "block", *block);
    Write("version", "block-product-only", *other);
    Write("version", "pe32", BuildPeImage(false, *block).bytes);
    Write("version", "pe32plus", BuildPeImage(true, *other).bytes);
    // Four files, for each word size with each byte order, named from elf32-little to elf64-big.
    // One that cannot be stamped is skipped and the others are still made.
    for (bool is64 : {false, true}) {
        for (bool bigEndian : {false, true}) {
            Bytes elf;
            if (StampElfVersion(MinimalElf(is64, bigEndian), *block, elf) !=
                ElfStampStatus::kStamped) {
                std::fprintf(stderr, "a seed ELF file cannot be stamped\n");
                g_ok = false;
                continue;
            }
            Write("version",
                  std::string("elf") + (is64 ? "64" : "32") + (bigEndian ? "-big" : "-little"),
                  elf);
        }
    }
}

}  // namespace

// Exits with 2 for wrong usage, 1 when a seed failed and 0 when all were written. The folder must
// be set before the first writer is called.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    g_dir = argv[1];
    WriteDatagrams();
    WriteListFiles();
    WriteCatalogs();
    WriteRecordWalks();
    WriteLabelMenus();
    WriteConfigs();
    WriteVersions();
    return g_ok ? 0 : 1;
}
