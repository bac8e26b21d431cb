#pragma once
// The sample list in test.ini: where it lives, loading it, and saving what a run of the
// program gained into the list as the file holds it at that moment.

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessarel/rtl/SysUtils.h"

// Where the list is read and written. Beside the program while its folder can be
// written; otherwise in the user's configuration folder, made at the first save from the
// list that came with the program (Seed: beside it, or in share/tessarel of an
// installation), which is never written.
struct TSamplePlace {
    QString File;
    QString Seed;
    // File is in the user's configuration folder, which the first save makes.
    bool InUserFolder = false;
};
TSamplePlace SamplePlace(const QString& exeName);

// Texts in the ANSI code page, packed one after the other: a big list takes little more
// than its bytes.
class TSamples {
public:
    void Add(std::string_view text);
    void Reserve(std::size_t count, std::size_t bytes)
    {
        FEnds.reserve(count);
        FText.reserve(bytes);
    }
    std::size_t Count() const { return FEnds.size(); }
    std::string_view operator[](std::size_t i) const;
    std::vector<tessarel::AnsiString> ToVector() const;
    // Changes at the end are cheap; elsewhere the texts after the change move.
    void Replace(std::size_t i, std::string_view text);
    void Insert(std::size_t i, std::size_t count);
    void Remove(std::size_t i, std::size_t count);

private:
    std::string FText;
    std::vector<std::uint32_t> FEnds; // a list is at most 256 MB

};

// What a save must know of the list a run started from: how many times it held each
// text, kept as a sorted list of 64-bit hashes of the texts.
class TSampleCounts {
public:
    TSampleCounts() = default;
    explicit TSampleCounts(const TSamples& samples);
    // Texts added count once Seal has been called.
    void Add(std::string_view text);
    void Reserve(std::size_t count) { FHashes.reserve(count); }
    void Seal();
    std::size_t Count(std::string_view text) const;

private:
    std::vector<std::uint64_t> FHashes;
};

struct TSampleList {
    TSamples Samples;
    // A message for the user when the file exists but was not read, in UTF-8 (a path
    // may hold what the code page cannot); empty otherwise.
    std::string Error;
};
// s0, s1, ... of section "test", up to the first missing number.
TSampleList LoadSampleList(const TSamplePlace& place);

// Adds to the list as the file holds it now the formulas gained since the list counted in
// loaded was read: under a lock, the file is read again, every sample in it is kept in its
// order (as stored: a UTF-8 file keeps characters the code page lacks), and each gained
// formula follows unless the file gained the same one meanwhile (as many times as it did).
// The lock is taken beside the file a link leads to, and waited for up to
// kSampleLockWaitMilliseconds; a file that changed between its reading and its
// replacing (an editor takes no lock) is read again and merged again, up to
// kSampleMerges times. Gives the counts of the list written, for a later save; raises
// "Unable to write to <path>" when the file cannot be written or was not read whole, or
// the lock could not be had, and then leaves it as it was.
constexpr int kSampleLockWaitMilliseconds = 5000;
constexpr int kSampleMerges = 10;
TSampleCounts SaveSampleList(const TSamplePlace& place, const TSampleCounts& loaded,
                             const std::vector<tessarel::AnsiString>& gained);
