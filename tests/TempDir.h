/*
 * Gives a test its own folder on disk, with helpers to write byte files into it and read files
 * back whole. The constructor creates the folder and the destructor deletes the tree, so files in
 * it should be closed before the object goes.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // Shared by all instances in the process, so names differ even if the random numbers
        // repeat.
        static std::atomic<int> serial{0};
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            m_path = base / ("orvane-test-" + std::to_string(std::random_device{}()) + "-" +
                             std::to_string(serial++));
            // False means that the folder already exists, so another name is tried; other errors
            // throw.
            if (std::filesystem::create_directory(m_path)) {
                break;
            }
        }
    }
    ~TempDir() {
        // Windows deletes no read-only file, and some tests make one.
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(m_path, ec), end; !ec && it != end;
             it.increment(ec)) {
            // Kept apart from ec, which ends the loop, so one entry that refuses the change does
            // not stop the rest.
            std::error_code ignored;
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (m_path / name).string(); }

    // Replaces a file of that name; the stream closes on return, so the file can be opened
    // exclusively straight away.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::string path = File(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A file that cannot be opened gives an empty vector, just as an empty file does.
    static std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path m_path;
};
