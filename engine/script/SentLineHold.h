#pragma once

namespace kmr {

// One hold of the parsers for a line queued to run later. It goes back when the line has run,
// and also when the queued line never runs (merged with a later copy of itself, or purged):
// otherwise the parsers would stay held for good.
class SentLineHold {
public:
    SentLineHold();
    ~SentLineHold() { Release(); }
    SentLineHold(const SentLineHold&) = delete;
    SentLineHold& operator=(const SentLineHold&) = delete;

    void Release();

private:
    bool _released = false;
};

} // namespace kmr
