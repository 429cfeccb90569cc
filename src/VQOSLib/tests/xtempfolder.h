// Test fixture: a private folder made with mkdtemp, removed with everything in
// it when the object goes.
#pragma once

#include <string>

class XTempFolder {
public:
    explicit XTempFolder(const char* prefix = "xvqos");
    ~XTempFolder();
    XTempFolder(const XTempFolder&) = delete;
    XTempFolder& operator=(const XTempFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Writes (replacing) a file below the folder; false on failure.
    bool Write(const std::string& name, const std::string& content) const;
    // The content of a file below the folder, or "<missing>".
    std::string Read(const std::string& name) const;

private:
    std::string path_;
};
