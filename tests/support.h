// Shared helpers for the tests: a 16-bit screen surface without a window,
// scratch directories and velkaris-sim runs.
#pragma once

#include <map>
#include <string>

struct SDL_Surface;

namespace testing_support {

// Makes screenBufferH a 320 × 240 RGB565 software surface (no window needed)
// and frees it again on destruction.
class ScratchScreen {
public:
    ScratchScreen();
    ~ScratchScreen();
    SDL_Surface* surface;
};

// A fresh empty directory under the system's temporary directory, removed
// with its contents on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
private:
    std::string path_;
};

// A scratch copy of the staged run tree, so runs never touch the real one.
class RunTree : public ScratchDir {
public:
    RunTree();
};

// Runs velkaris-sim with the given arguments (after "run --dir DIR") and
// returns its exit status; its standard output and error go to `log`.
int RunSim(const std::string& dir, const std::string& args, std::string* log = nullptr);

// Reads a state file of "name value" lines.
std::map<std::string, std::string> ReadState(const std::string& path);

}  // namespace testing_support
