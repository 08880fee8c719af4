#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "common/JsonFields.h"
#include "common/ToolError.h"
#include "image/StreamByteSource.h"
#include "image/VersionBlock.h"
#include "image/VersionResource.h"
#include "imagewriters/ElfVersionStamper.h"
#include "imagewriters/VersionBlockWriter.h"
#include "orvane-tool/ToolIo.h"
#include "orvane-tool/Verbs.h"

namespace fs = std::filesystem;

namespace {

// A path that names a regular file: a FIFO or a device could block a read or never end.
fs::path RegularFile(const std::string& path) {
    // The overload with an error code does not throw. A missing path may show in the code or just
    // in the status, depending on the library, so both are tested and the message falls back to a
    // fixed text.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        throw ToolError("cannot open " + path + ": " +
                        (ec ? ec.message() : std::string("no such file")));
    }
    if (!fs::is_regular_file(status)) {
        throw ToolError(path + " is not a regular file");
    }
    return fs::path(path);
}

// Returns the raw block or throws with the reason, so callers need no test for a missing resource.
std::vector<uint8_t> FindBlock(const std::string& path) {
    std::ifstream in(RegularFile(path), std::ios::binary);
    // A regular file can still refuse to open, for instance without read permission.
    if (!in) {
        throw ToolError("cannot open " + path + ": " + std::strerror(errno));
    }
    StreamByteSource source(in);
    VersionResource found = ReadVersionResource(source);
    switch (found.status) {
        case VersionResourceStatus::kFound:
            return found.block;
        case VersionResourceStatus::kNotExecutable:
            throw ToolError(path + " is neither a PE nor an ELF file");
        case VersionResourceStatus::kNoResource:
            throw ToolError(path + " has no version resource");
        case VersionResourceStatus::kDamaged:
            // Leaves the switch for the throw below, which also takes a status outside the listed
            // ones: no path ends without a result.
            break;
    }
    throw ToolError(path + " is damaged: its headers or its version resource do not fit in it");
}

// A missing entry becomes JSON null instead of an error, so one absent string does not hide the
// others.
Json StringOrNull(std::span<const uint8_t> block, const std::string& path) {
    std::optional<VersionValue> value = QueryVersionBlock(block, path);
    return value ? Json(TextUpToNul(value->bytes)) : Json(nullptr);
}

uint16_t ParseU16(const std::string& option, const std::string& text) {
    // "0x" alone has size 2 and so counts as decimal, where its 'x' is refused.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // Five digits hold 65535 and keep stoul far from overflow: the most it can get is 0xFFFFF. The
    // digit set also refuses the sign and blanks that stoul would accept. "0x0804" gives 2052;
    // "70000" passes here and fails the range test below; "000001" is refused for its length.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of(allowed) != std::string::npos) {
        throw ToolError(option + ": expected a number from 0 to 65535 (decimal or 0x hex), got '" +
                        text + "'");
    }
    unsigned long value = std::stoul(digits, nullptr, hex ? 16 : 10);
    if (value > 0xFFFF) {
        throw ToolError(option + ": " + text + " is above 65535");
    }
    return static_cast<uint16_t>(value);
}

// Writes `bytes` to a new file beside `target` and renames it over `target`, with the old file's
// permission bits: a reader sees the old file or the new one, never half of it, and a program
// that runs from the old file keeps running.
void ReplaceFile(const fs::path& target, const std::vector<uint8_t>& bytes) {
    fs::path temp;
    FILE* out = nullptr;
    std::random_device random;
    // Another name is tried just when the last one was taken. Other errors, such as a directory
    // without write permission, would hit each name alike, so they end the loop.
    for (int attempt = 0; attempt < 100 && out == nullptr; ++attempt) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + string + ... .
        std::string name = ".";
        name.append(target.filename().string()).append(".stamp-").append(std::to_string(random()));
        // The same directory means the same file system, which rename needs to swap the file in
        // one step.
        temp = target.parent_path() / name;
        // With "x" the open fails when the name exists, so no other file is overwritten.
        out = std::fopen(temp.string().c_str(), "wbx");
        if (out == nullptr && errno != EEXIST) {
            break;
        }
    }
    if (out == nullptr) {
        throw ToolError("cannot create a file beside " + target.string() + ": " +
                        std::strerror(errno));
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes the
    // buffer, so a full disk may show up here and not in fwrite.
    written = std::fclose(out) == 0 && written;
    std::error_code ec;
    if (written) {
        // The bits are set before the rename, so the target is not seen with the default ones.
        // Each step runs only while `ec` is clear.
        fs::perms mode = fs::status(target, ec).permissions();
        if (!ec) {
            fs::permissions(temp, mode, fs::perm_options::replace, ec);
        }
        if (!ec) {
            fs::rename(temp, target, ec);
        }
    }
    if (!written || ec) {
        // A second error code keeps the removal from overwriting the one whose text goes into the
        // message.
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw ToolError("cannot write " + target.string() +
                        (ec ? ": " + ec.message() : std::string()));
    }
}

}  // namespace

int VersionShow(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        throw ToolError("usage: orvane-tool version show FILE");
    }
    std::vector<uint8_t> block = FindBlock(args[0]);
    std::optional<VersionValue> pairs = QueryVersionBlock(block, "\\VarFileInfo\\Translation");
    // A missing entry and a value without a usable pair both end as no translation.
    std::optional<VersionTranslation> translation =
        pairs ? FirstTranslation(pairs->bytes) : std::nullopt;
    if (!translation) {
        throw ToolError(args[0] +
                        ": the version resource has no translation, so the module "
                        "reads no version from it");
    }
    // Language 0x0804 with code page 0x04b0 gives "\StringFileInfo\080404b0\"; the closing
    // backslash lets a string's name be appended.
    std::string table = "\\StringFileInfo\\" + StringTableKey(*translation) + "\\";
    Json json;
    json["productVersion"] = StringOrNull(block, table + "ProductVersion");
    json["fileVersion"] = StringOrNull(block, table + "FileVersion");
    json["language"] = translation->language;
    json["codePage"] = translation->codePage;
    json["stringTable"] = StringTableKey(*translation);
    WriteOutput(json.dump(2) + "\n");
    return 0;
}

int VersionStamp(const std::vector<std::string>& args) {
    VersionStrings strings;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--language" || a == "--codepage" || a == "--file-version") {
            if (i + 1 == args.size()) {
                throw ToolError(a + " needs a value");
            }
            // The next argument is taken whatever it looks like: after --file-version even "-1" is
            // the text. Moving `i` keeps it from being read again as an option.
            const std::string& value = args[++i];
            if (a == "--language") {
                strings.language = ParseU16(a, value);
            } else if (a == "--codepage") {
                strings.codePage = ParseU16(a, value);
            } else {
                strings.fileVersion = value;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            throw ToolError("unknown option " + a);
        } else {
            // A lone "-" lands here too, since an option needs more than one character.
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        throw ToolError(
            "usage: orvane-tool version stamp VERSION FILE [--language N] "
            "[--codepage N] [--file-version TEXT]");
    }
    strings.productVersion = positional[0];
    const std::string& path = positional[1];
    std::optional<std::vector<uint8_t>> block = BuildVersionBlock(strings);
    if (!block) {
        throw ToolError("the version texts must be ASCII and short enough for a 64 KiB block");
    }
    fs::path target = RegularFile(path);
    std::error_code ec;
    // A symbolic link stays a link: the file it points at is the one replaced.
    fs::path real = fs::canonical(target, ec);
    if (ec) {
        throw ToolError("cannot resolve " + path + ": " + ec.message());
    }
    std::vector<uint8_t> stamped;
    // The result goes to `stamped` and the file on disk is still unchanged; kStamped is the one
    // status that goes on to ReplaceFile.
    switch (StampElfVersion(ReadInput(real.string()), *block, stamped)) {
        case ElfStampStatus::kStamped:
            break;
        case ElfStampStatus::kNotElf:
            throw ToolError(path + " is not an ELF file (stamp writes Linux stand-ins only)");
        case ElfStampStatus::kDamaged:
            throw ToolError(path + " is damaged: its ELF headers or tables do not fit in it");
        case ElfStampStatus::kLoadedSection:
            throw ToolError(path +
                            ": its version section is loaded into memory and cannot be "
                            "replaced; rebuild the program instead");
        case ElfStampStatus::kBadBlock:
            throw ToolError("the version block could not be built");
        case ElfStampStatus::kTooLarge:
            throw ToolError(path + ": a 32-bit ELF file cannot grow past 4 GiB");
    }
    ReplaceFile(real, stamped);
    return 0;
}
