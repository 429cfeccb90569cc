#pragma once
// Optional gate of a CQZGLogger: may refuse a line by its categories and level.
// Not owned by the log. Called while the log manager holds its registration
// lock for reading.

class CQZGLoggerContainer {
public:
    virtual bool ShouldWrite(unsigned long categories, unsigned long level) = 0;
    virtual ~CQZGLoggerContainer() = default;
};
