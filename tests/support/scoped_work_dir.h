// A fresh temporary folder made the working directory for a scope (the settings file and the
// automatic recording names are relative), removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace zuz::test {

class ScopedWorkDir {
public:
    ScopedWorkDir() : old_(std::filesystem::current_path()), dir_(temp_.Path()) {
        std::filesystem::current_path(dir_);
    }
    ~ScopedWorkDir() { std::filesystem::current_path(old_); }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    const std::filesystem::path& Path() const { return dir_; }
    std::string operator/(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path old_;
    TempDir temp_;  // made after old_ is taken, removed after the way back
    std::filesystem::path dir_;
};

}  // namespace zuz::test
