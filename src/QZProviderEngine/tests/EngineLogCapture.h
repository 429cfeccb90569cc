#pragma once
// Keeps every line the daemon's logger writes while it lives: the logger's
// five categories map to themselves and the write callback stores the text.
// One capture at a time; the logger is reset when it ends.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"

class EngineLogCapture {
public:
    struct Line {
        unsigned int mask;
        std::string text;
    };
    EngineLogCapture() {
        std::map<unsigned int, unsigned int> map{{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}};
        CKWDKeywardLogger::Instance()->InitLogger(&Store, map, "KWD", "KW");
        std::lock_guard<std::mutex> hold(Lock());
        Lines().clear();
    }
    ~EngineLogCapture() { CKWDKeywardLogger::Instance()->ResetLogger(); }
    std::vector<Line> Taken() const {
        std::lock_guard<std::mutex> hold(Lock());
        return Lines();
    }
    // The lines that hold `text`.
    std::vector<Line> With(std::string const& text) const {
        std::vector<Line> found;
        for (Line const& line : Taken())
            if (line.text.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    static void Store(CQZGLogMessageInfo& record) {
        std::lock_guard<std::mutex> hold(Lock());
        Lines().push_back({record.GetRealLogCategoryMask(), record.GetLogMessage()});
    }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<Line>& Lines() {
        static std::vector<Line> lines;
        return lines;
    }
};
