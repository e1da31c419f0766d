// The static files the server hands out (the page and the browser build),
// from the folder given as --site.
//
// The folder is listed once, at start-up, into a table of the names it
// holds; a request is answered only by looking its path up in that table.
// No part of a request's path is ever joined to a folder and opened, so
// "..", encoded slashes, symbolic links out of the folder or device files
// cannot be reached whatever a client sends.  Files added later are served
// after a restart.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace server {

class Site {
public:
    // Lists root (recursively: regular files, and folders not starting with
    // '.'; symbolic links are skipped).  An empty or missing root serves
    // nothing.
    explicit Site(const std::string& root);

    struct File {
        std::string content_type;
        std::string bytes;
    };
    // The file for a request path ("/" is "/index.html", "/dir/" is
    // "/dir/index.html"); nothing when the table has no such name or the
    // file cannot be read now.
    std::optional<File> Find(const std::string& path) const;

    size_t size() const { return files_.size(); }

private:
    void List(const std::string& dir, const std::string& prefix, int depth);
    std::map<std::string, std::string> files_;  // "/name" -> the file on disk
};

}  // namespace server
