/*
 * Times the loading of package catalogs of two sizes, with a plain read of the same file to
 * compare against. A benchmark asks for the path of a catalog with a given number of records; the
 * first request builds the records, serialises them, adds a checksum and writes the file, and
 * later requests reuse it. Both benchmarks get the path before their timed loop, so making the
 * file is not part of the time. The path cache is shared by both, so they read the same bytes.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "client/Crc32.h"
#include "client/PackageCatalog.h"

namespace {

using CPackageList = TVarLengthField<CPackageInfo, 0, 0>;

// Catalog files of the sizes measured, written once per run into a folder of their own and
// removed when the program ends.
class CatalogFiles {
public:
    // The process id in the folder name keeps two runs at the same time from writing into, or
    // removing, each other's files.
    CatalogFiles()
        : m_dir(std::filesystem::temp_directory_path() /
                ("orvane-bench-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(m_dir);
    }
    ~CatalogFiles() {
        // The overload that takes an error code reports a failed removal there instead of
        // throwing, which from a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // The reference stays valid while other sizes are added, because a std::map does not move its
    // elements. An empty string, which Write returns when it fails, is stored as well, so a failed
    // size is not tried again.
    const std::string& Path(uint32_t packages) {
        auto it = m_paths.find(packages);
        if (it == m_paths.end()) {
            it = m_paths.emplace(packages, Write(packages)).first;
        }
        return it->second;
    }

private:
    // Records filled the way a café's catalog is: every text present, an executable path of a
    // typical length, some packages not watched.
    std::string Write(uint32_t packages) {
        CPackageList list;
        if (!list.Resize(packages)) {
            return {};
        }
        for (uint32_t i = 0; i < packages; ++i) {
            CPackageInfo& p = list[i];
            p.m_dwId = i + 1;
            std::snprintf(p.m_szText3, sizeof p.m_szText3, "Game %u", i + 1);
            std::snprintf(p.m_szText4, sizeof p.m_szText4, "Publisher of game %u", i + 1);
            std::snprintf(p.m_szText6, sizeof p.m_szText6, "D:\\Games\\Game%06u", i + 1);
            std::snprintf(p.m_szExePath, sizeof p.m_szExePath, "D:\\Games\\Game%06u\\Game%06u.exe",
                          i + 1, i + 1);
            // Every tenth record, starting with the first, is marked not watched: ids 1, 11, 21
            // and so on, which makes 1,000 of 10,000.
            p.m_byFlag = i % 10 == 0 ? CPackageInfo::kFlagNotWatched : 1;
            p.m_strText17.SetText("https://example.invalid/icons/" + std::to_string(i + 1));
            p.m_strText18.SetText("-windowed");
            p.m_strText19.SetText("");
            p.m_strText20.SetText("2026-12-01");
        }
        // The stream is sized from the list's length, so this has to come after the records have
        // been filled.
        CWritePktStreamData stream(list.GetLength());
        if (list.Write(stream) != 0) {
            return {};
        }
        uint8_t trailer[4];
        // The checksum covers just the bytes written to the stream, and its four bytes follow them
        // in the file.
        StoreCrcTrailer(Crc32(stream.GetBuffer(), stream.GetOffset()), trailer);
        std::string path = (m_dir / ("PkgMenuList-" + std::to_string(packages) + ".dat")).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetOffset());
        out.write(reinterpret_cast<const char*>(trailer), sizeof trailer);
        return out ? path : std::string();
    }

    std::filesystem::path m_dir;
    std::map<uint32_t, std::string> m_paths;
};

// Created at the first call, so a run whose filter picks no catalog benchmark makes no folder. It
// is destroyed at normal program exit, which removes the folder.
CatalogFiles& Files() {
    static CatalogFiles files;
    return files;
}

void BM_CatalogLoad(benchmark::State& state) {
    const std::string& path = Files().Path(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        if (!g_PackageCatalog.LoadFromFile(path)) {
            state.SkipWithError("cannot load the catalog");
            break;
        }
    }
    state.counters["packages"] = static_cast<double>(g_PackageCatalog.GetCount());
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

// The floor under any loader: the same file read whole into fresh memory.
void BM_CatalogReadFile(benchmark::State& state) {
    const std::string& path = Files().Path(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0) {
            state.SkipWithError("cannot open the catalog");
            break;
        }
        // Left unset like the loader's buffer: the read fills it.
        const auto size = static_cast<size_t>(info.st_size);
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        size_t done = 0;
        // read may return fewer bytes than asked for, so each pass continues at the offset
        // reached; end of file or an error ends the loop.
        while (done < size) {
            ssize_t n = read(fd, bytes.get() + done, size - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        close(fd);
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

}  // namespace

// The argument is the number of records. Arg and range are not in the interface of bench/harness,
// so this source needs Google Benchmark itself.
BENCHMARK(BM_CatalogLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatalogReadFile)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
